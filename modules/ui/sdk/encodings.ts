import type { EncodingChoice } from "./types";

// Labels the decoders know; "auto" lets the importer detect the encoding.
export const ENCODINGS = ["auto", "UTF-8", "UTF-16LE", "UTF-16BE", "windows-1251", "windows-1252", "KOI8-R", "ISO-8859-1"];

export function encodingChoice(label: string): EncodingChoice {
  return label === "auto" ? "auto" : { manual: label };
}
