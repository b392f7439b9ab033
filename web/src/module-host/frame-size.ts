// The host refuses frames above 1 MiB of UTF-8 JSON; measuring the same way
// here refuses them before they cross the command channel.
export const FRAME_LIMIT_BYTES = 1_048_576;

const encoder = new TextEncoder();

export function fitsFrame(value: unknown): boolean {
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  if (text === undefined) {
    return false;
  }
  // Every UTF-16 unit is at most three UTF-8 bytes, so short texts need no
  // encoding at all.
  if (text.length * 3 <= FRAME_LIMIT_BYTES) {
    return true;
  }
  return text.length <= FRAME_LIMIT_BYTES && encoder.encode(text).length <= FRAME_LIMIT_BYTES;
}
