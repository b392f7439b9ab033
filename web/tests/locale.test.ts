import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { effectScope } from "vue";
import { englishTable } from "../src/i18n/english";
import {
  LOCALE_CHANGED_EVENT,
  LOCALE_STORAGE_KEY,
  readLocale,
  setLocale,
  translate,
  useLocale,
} from "../src/i18n/locale";
import { installFakeBrowser, type FakeBrowser } from "./support/browser";

let browser: FakeBrowser;
beforeEach(() => {
  browser = installFakeBrowser();
});

describe("readLocale", () => {
  it.each([
    [null, "ru"],
    ["en", "en"],
    ["ru", "ru"],
    ["EN", "ru"],
    ["de", "ru"],
    ["", "ru"],
  ])("reads %j as %s", (stored, expected) => {
    if (stored !== null) browser.storage.setItem(LOCALE_STORAGE_KEY, stored);
    expect(readLocale()).toBe(expected);
  });
});

describe("setLocale", () => {
  it("stores the code, sets the document language, then announces the change", () => {
    const seen: [string | null, string][] = [];
    browser.window.addEventListener(LOCALE_CHANGED_EVENT, () => {
      seen.push([browser.storage.getItem(LOCALE_STORAGE_KEY), browser.root.lang]);
    });
    setLocale("en");
    expect(seen).toEqual([["en", "en"]]);
  });
});

describe("translate", () => {
  const removed = "Удалено версий: {versions}, временных папок: {folders}.";
  it.each([
    ["ru", removed, { versions: 2, folders: 0 }, "Удалено версий: 2, временных папок: 0."],
    ["en", removed, { versions: 2, folders: 0 }, "Removed versions: 2. Cleared temporary folders: 0."],
    ["en", "Размер: {size}", undefined, "Size: {size}"],
    ["en", "Размер: {size}", {}, "Size: {size}"],
    ["en", "Размер: {size}", { size: null }, "Size: {size}"],
    ["ru", "Размер: {size}", { Size: "1 МБ" }, "Размер: {size}"],
    ["ru", "Размер: {size}", { size: 0.5 }, "Размер: 0.5"],
    ["en", "{completed} {unit} из {total} {unit}", { completed: 3, unit: "MB", total: 10 }, "3 MB of 10 MB"],
    ["ru", "Размер: {size}", { size: "{size}" }, "Размер: {size}"],
    ["en", "Тема", null, "Theme"],
  ] as const)("%s %j with %j", (locale, key, params, expected) => {
    expect(translate(locale, key, params)).toBe(expected);
  });
});

describe("useLocale", () => {
  it("follows the change event and stops listening when its scope ends", () => {
    const scope = effectScope();
    const handle = scope.run(() => useLocale())!;
    expect(handle.locale.value).toBe("ru");
    expect(handle.t("Тема")).toBe("Тема");

    setLocale("en");
    expect(handle.locale.value).toBe("en");
    expect(handle.t("Тема")).toBe("Theme");

    scope.stop();
    setLocale("ru");
    expect(handle.locale.value).toBe("en");
  });

  it("starts from the stored setting", () => {
    browser.storage.setItem(LOCALE_STORAGE_KEY, "en");
    const scope = effectScope();
    expect(scope.run(() => useLocale())!.locale.value).toBe("en");
    scope.stop();
  });
});

describe("English table", () => {
  const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

  it("names the same placeholders in both texts of every entry", () => {
    const mismatched = Object.entries(englishTable).filter(
      ([ru, en]) => placeholders(ru).join() !== placeholders(en).join(),
    );
    expect(mismatched).toEqual([]);
    expect(Object.keys(englishTable)).toHaveLength(136);
  });

  it("has an entry for every text the page passes to t()", () => {
    const missing: string[] = [];
    for (const file of sourceFiles(join(__dirname, "../src"))) {
      for (const call of translatedTexts(readFileSync(file, "utf8"))) {
        if (call.text !== null && !Object.hasOwn(englishTable, call.text)) missing.push(`${file}: ${call.text}`);
      }
    }
    expect(missing).toEqual([]);
  });

  it("finds the literal texts of t() calls", () => {
    const source = `t("Тема"); t('Язык', {a: 1}); x.t(\`Словари\`); t(name); format("x"); const at = 1;`;
    expect(translatedTexts(source).map((c) => c.text)).toEqual(["Тема", "Язык", "Словари", null]);
  });
});

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|vue)$/.test(name) ? [path] : [];
  });
}

// A computed key (a choice's label) cannot be read here; the lists of such
// labels are checked against the table where they are declared.
function translatedTexts(source: string): { text: string | null; source: string }[] {
  const calls: { text: string | null; source: string }[] = [];
  for (const match of source.matchAll(/(?<![\w$])t\(\s*(?:"((?:\\.|[^"\\])*)"|'((?:\\.|[^'\\])*)'|`((?:\\.|[^`\\$])*)`|([^)\s]*))/g)) {
    const literal = match[1] ?? match[2] ?? match[3];
    calls.push({ text: literal === undefined ? null : literal.replace(/\\(.)/g, "$1"), source: match[0] });
  }
  return calls;
}
