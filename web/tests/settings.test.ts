import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { effectScope, type EffectScope } from "vue";
import { setInvoke } from "../src/commands/client";
import { englishTable } from "../src/i18n/english";
import { LOCALE_STORAGE_KEY, useLocale } from "../src/i18n/locale";
import { createSettingsStore, type PathChoice } from "../src/settings/settings-store";
import { formatSizeLabel } from "../src/settings/size-label";
import {
  IMPORT_ENCODING_STORAGE_KEY,
  IMPORT_RESOURCE_FOLDER_STORAGE_KEY,
  THEME_STORAGE_KEY,
  importEncodingChoices,
  readImportEncoding,
  readImportResourceFolder,
  readTheme,
  themeChoices,
} from "../src/settings/storage";
import { installFakeBrowser, type FakeBrowser } from "./support/browser";

let browser: FakeBrowser;
let scope: EffectScope;
beforeEach(() => {
  browser = installFakeBrowser();
  scope = effectScope();
});
afterEach(() => {
  scope.stop();
  setInvoke(null);
});

describe("stored settings", () => {
  it.each([
    [null, "system", "auto", false],
    ["dark", "dark", "utf-8", true],
    ["light", "light", "koi8-r", false],
    ["Dark", "system", "", false],
  ])("theme %j reads as %s", (stored, theme, encoding, ask) => {
    if (stored !== null) browser.storage.setItem(THEME_STORAGE_KEY, stored);
    if (encoding !== "auto") browser.storage.setItem(IMPORT_ENCODING_STORAGE_KEY, encoding);
    browser.storage.setItem(IMPORT_RESOURCE_FOLDER_STORAGE_KEY, ask ? "true" : "TRUE");
    expect([readTheme(), readImportEncoding(), readImportResourceFolder()]).toEqual([theme, encoding, ask]);
  });

  it("offers only translatable labels where they are translated", () => {
    const translated = [...themeChoices.map((c) => c.label), importEncodingChoices[0]!.label];
    expect(translated.filter((label) => !Object.hasOwn(englishTable, label))).toEqual([]);
  });
});

describe("size label", () => {
  const t = (key: string) => (key === "МБ" ? "MB" : key === "КБ" ? "KB" : key);
  it.each([
    [1_234_567, "ru", "1,23 МБ"],
    [1_234_567, "en", "1.23 MB"],
    [1_000_000, "ru", "1 МБ"],
    [999_999, "ru", "999,999 КБ"],
    [999_999, "en", "999.999 KB"],
    [0, "ru", "0 КБ"],
    [12_345_678_901, "en", "12,345.68 MB"],
    [12_345_678_901, "ru", "12\u00a0345,68 МБ"],
  ] as const)("%d bytes in %s", (bytes, locale, label) => {
    const ruT = (key: string) => key;
    expect(formatSizeLabel(bytes, false, locale, locale === "en" ? t : ruT)).toBe(label);
  });

  it("shows loading before an absent size", () => {
    expect(formatSizeLabel(null, true, "ru", (k) => k)).toBe("…");
    expect(formatSizeLabel(null, false, "ru", (k) => k)).toBe("недоступен");
  });
});

type Handler = (data: unknown) => unknown;

function fakeCommands(handlers: Record<string, Handler>) {
  const calls: [string, unknown][] = [];
  setInvoke(async (command, args) => {
    const data = (args.request as { data: unknown }).data;
    calls.push([command, data]);
    const handler = handlers[command];
    if (!handler) throw `command ${command} not allowed`;
    return { api_version: 1, data: await handler(data), t_service_ms: 0 };
  });
  return calls;
}

const folder = (value: string, display = value): PathChoice => ({ path: { encoding: "utf8", value }, display });
const refusal = (code: string, message: string) => ({ code, message, retryable: false, job_id: null, details: null });

function store() {
  return scope.run(() => createSettingsStore(useLocale()))!;
}

describe("settings store", () => {
  it("stores the resource-folder option at once and stays clean", () => {
    const settings = store();
    settings.setAskResourceFolder(true);
    expect(browser.storage.getItem(IMPORT_RESOURCE_FOLDER_STORAGE_KEY)).toBe("true");
    settings.setAskResourceFolder(false);
    expect(browser.storage.getItem(IMPORT_RESOURCE_FOLDER_STORAGE_KEY)).toBe("false");
    expect(settings.dirty.value).toBe(false);
  });

  it("applies theme before language and leaves the folder alone", async () => {
    const calls = fakeCommands({ working_folder: () => folder("/home/a") });
    const settings = store();
    await settings.loadWorkingFolder();
    const themeAtSwitch: (string | null)[] = [];
    browser.window.addEventListener("vorlane:locale-changed", () =>
      themeAtSwitch.push(browser.storage.getItem(THEME_STORAGE_KEY)),
    );
    settings.state.editedTheme = "dark";
    settings.state.editedLanguage = "en";
    expect(settings.dirty.value).toBe(true);
    await settings.apply();
    expect(themeAtSwitch).toEqual(["dark"]);
    expect(browser.storage.getItem(LOCALE_STORAGE_KEY)).toBe("en");
    expect(calls.map(([c]) => c)).toEqual(["working_folder"]);
    expect([settings.dirty.value, settings.state.applying, settings.state.message]).toEqual([false, false, ""]);
  });

  it("keeps an unknown stored encoding on apply", async () => {
    browser.storage.setItem(IMPORT_ENCODING_STORAGE_KEY, "koi8-r");
    fakeCommands({});
    const settings = store();
    settings.state.editedTheme = "light";
    await settings.apply();
    expect(browser.storage.getItem(IMPORT_ENCODING_STORAGE_KEY)).toBe("koi8-r");
  });

  it("moves nothing when the chosen folder is the working folder by another path", async () => {
    const calls = fakeCommands({
      working_folder: () => folder("/home/a"),
      choose_working_folder: () => folder("/home/link-to-a"),
      move_working_folder: () => false,
    });
    const settings = store();
    await settings.loadWorkingFolder();
    await settings.chooseFolder();
    expect(settings.dirty.value).toBe(true);
    await settings.apply();
    expect(calls.map(([c]) => c)).toEqual(["working_folder", "choose_working_folder", "move_working_folder"]);
    expect(calls[2]![1]).toEqual({ encoding: "utf8", value: "/home/link-to-a" });
    expect(settings.state.chosenFolder).toEqual(folder("/home/a"));
    expect(settings.dirty.value).toBe(false);
  });

  it("keeps the chosen folder when the dialog is cancelled", async () => {
    fakeCommands({ working_folder: () => folder("/home/a"), choose_working_folder: () => null });
    const settings = store();
    await settings.loadWorkingFolder();
    await settings.chooseFolder();
    expect([settings.state.chosenFolder, settings.state.choosing]).toEqual([folder("/home/a"), false]);
  });

  it.each([
    [
      "a refused move shows its message",
      { move_working_folder: () => Promise.reject(refusal("core_jobs_active", "Дождитесь завершения фоновых задач")) },
      "Дождитесь завершения фоновых задач",
    ],
    ["a plain-text failure shows the fallback", { move_working_folder: () => Promise.reject("denied") }, "Не удалось применить настройки"],
    [
      "a failed restart after a move says the folder was saved",
      { move_working_folder: () => true, restart_core: () => Promise.reject(refusal("x", "y")) },
      "Рабочая папка сохранена. Закройте и снова откройте Vorlane.",
    ],
  ])("%s", async (_name, handlers, message) => {
    fakeCommands({ working_folder: () => folder("/home/a"), choose_working_folder: () => folder("/mnt/b"), ...handlers });
    const settings = store();
    await settings.loadWorkingFolder();
    await settings.chooseFolder();
    await settings.apply();
    expect([settings.state.message, settings.state.applying]).toEqual([message, false]);
  });

  it("restarts after a successful move", async () => {
    const calls = fakeCommands({
      working_folder: () => folder("/home/a"),
      choose_working_folder: () => folder("/mnt/b"),
      move_working_folder: () => true,
      restart_core: () => null,
    });
    const settings = store();
    await settings.loadWorkingFolder();
    await settings.chooseFolder();
    await settings.apply();
    expect(calls.map(([c]) => c).slice(-2)).toEqual(["move_working_folder", "restart_core"]);
  });

  it.each([
    ["an error record", () => Promise.reject(refusal("invalid_working_folder", "У профиля нет рабочей папки")), "У профиля нет рабочей папки"],
    ["plain text", () => Promise.reject("denied"), "Не удалось загрузить рабочую папку"],
  ])("a failed folder load shows %s", async (_name, handler, message) => {
    fakeCommands({ working_folder: handler });
    const settings = store();
    await settings.loadWorkingFolder();
    expect([settings.state.message, settings.state.savedFolder]).toEqual([message, null]);
  });

  it("reports a clean-up and keeps the button busy until the size is reloaded", async () => {
    let releaseSize: (bytes: number) => void = () => {};
    fakeCommands({
      cleanup: () => ({ removed_versions: 2, removed_generations: 1, removed_staging: 0, leased_versions: 0 }),
      cleanup_size: () => new Promise<number>((resolve) => (releaseSize = resolve)),
    });
    const settings = store();
    const done = settings.cleanUp();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect([settings.state.cleaning, settings.sizeLabel.value]).toEqual([true, "…"]);
    releaseSize(999_999);
    await done;
    expect([settings.state.cleaning, settings.sizeLabel.value, settings.state.cleanupResult]).toEqual([
      false,
      "999,999 КБ",
      "Удалено версий: 2, временных папок: 0.",
    ]);
  });

  it("shows a refused clean-up's message, then the size anew", async () => {
    fakeCommands({
      cleanup: () =>
        Promise.reject(refusal("core_update_prepared", "Запись остановлена для подготовленного обновления Core")),
      cleanup_size: () => 0,
    });
    const settings = store();
    await settings.cleanUp();
    expect([settings.state.cleanupResult, settings.sizeLabel.value]).toEqual([
      "Запись остановлена для подготовленного обновления Core",
      "0 КБ",
    ]);
  });

  it.each([
    ["a failure", () => Promise.reject("denied")],
    ["a reply that is no byte count", () => "12"],
  ])("shows no size after %s", async (_name, handler) => {
    fakeCommands({ cleanup_size: handler });
    const settings = store();
    await settings.loadSize();
    expect(settings.sizeLabel.value).toBe("недоступен");
  });
});
