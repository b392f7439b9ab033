import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { englishTable } from "../src/i18n/english";
import { converterPage, readerPages } from "../src/shell/pages";
import { importEncodingChoices, themeChoices } from "../src/settings/storage";
import { plainTabs } from "../src/settings/tabs";

const source = new URL("../src/", import.meta.url).pathname;

function sourceFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|vue)$/.test(name) ? [path] : [];
  });
}

// Keys passed literally to the translation function anywhere in the page.
function literalKeys(): string[] {
  const keys: string[] = [];
  for (const file of sourceFiles(source)) {
    for (const match of readFileSync(file, "utf8").matchAll(/\bt\(\s*(["'])((?:\\.|(?!\1).)+)\1/g)) keys.push(match[2]);
  }
  return keys;
}

describe("English table", () => {
  it("has an entry for every text the page translates", () => {
    const dynamic = [
      ...readerPages.map((page) => page.label),
      converterPage.label,
      ...plainTabs.map((entry) => entry.label),
      ...themeChoices.map((choice) => choice.label),
      importEncodingChoices[0].label,
    ];
    const keys = [...literalKeys(), ...dynamic];
    expect(keys.length).toBeGreaterThan(30);
    expect(keys.filter((key) => !(key in englishTable))).toEqual([]);
  });

  it("keeps the placeholders of each entry", () => {
    const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((match) => match[1]).sort();
    for (const [russian, english] of Object.entries(englishTable)) expect(placeholders(english), russian).toEqual(placeholders(russian));
  });
});
