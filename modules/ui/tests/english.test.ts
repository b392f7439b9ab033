import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { englishTable as converterTable } from "../converter/english";
import { englishTable as readerTable } from "../reader/english";
import { translate } from "../sdk/i18n";

const root = resolve(import.meta.dirname, "..");

function sources(folder: string): string[] {
  return readdirSync(join(root, folder))
    .filter((name) => /\.(ts|vue)$/.test(name) && name !== "english.ts")
    .map((name) => readFileSync(join(root, folder, name), "utf8"));
}

// Every Russian text a panel shows: its t("…") calls and the Russian labels
// it hands to them from tables.
function russianTexts(texts: string[]): Set<string> {
  const found = new Set<string>();
  for (const text of texts) {
    for (const match of text.matchAll(/\bt\(\s*["']([^"']+)["']/g)) found.add(match[1]);
    for (const match of text.matchAll(/["']([^"'\n]*[А-Яа-яЁё][^"'\n]*)["']/g)) found.add(match[1]);
  }
  return found;
}

describe.each([
  ["reader", readerTable],
  ["converter", converterTable],
])("the %s's English table", (panel, table) => {
  it("has every text the panel shows", () => {
    const shown = russianTexts([...sources(panel), ...sources("sdk")]);
    expect(shown.size).toBeGreaterThan(20);
    const missing = [...shown].filter((text) => /[А-Яа-яЁё]/.test(text) && !(text in table));
    expect(missing).toEqual([]);
  });
});

describe("translate", () => {
  it("fills placeholders and falls back to Russian", () => {
    expect(translate({ "Статей: {count}": "Entries: {count}" }, "en", "Статей: {count}", { count: 3 })).toBe("Entries: 3");
    expect(translate({}, "en", "Нет {x}", { x: 1 })).toBe("Нет 1");
    expect(translate({ "Да": "Yes" }, "ru", "Да")).toBe("Да");
  });
});
