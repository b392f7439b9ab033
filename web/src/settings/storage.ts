// The page's own preferences in web storage. The import encoding and the
// resource-folder option are read by the module panels, which share the
// page's storage, so their stored forms must stay as they are.

export type Theme = "system" | "light" | "dark";

export const THEME_STORAGE_KEY = "vorlane.theme";
export const IMPORT_ENCODING_STORAGE_KEY = "vorlane.import-encoding";
export const IMPORT_RESOURCE_FOLDER_STORAGE_KEY = "vorlane.import-resource-folder";

export const themeChoices: ReadonlyArray<{ value: Theme; label: string }> = [
  { value: "system", label: "Системная тема" },
  { value: "light", label: "Светлая" },
  { value: "dark", label: "Тёмная" },
];

// Only the first label is translated; the encoding names read the same in
// both languages.
export const importEncodingChoices: ReadonlyArray<{ value: string; label: string }> = [
  { value: "auto", label: "Определять автоматически" },
  { value: "utf-8", label: "UTF-8" },
  { value: "utf-16le", label: "UTF-16 LE" },
  { value: "windows-1251", label: "Windows-1251" },
  { value: "windows-1252", label: "Windows-1252" },
];

// Shown as written in both languages.
export const languageChoices: ReadonlyArray<{ value: "ru" | "en"; label: string }> = [
  { value: "ru", label: "Русский язык" },
  { value: "en", label: "English" },
];

export function readTheme(): Theme {
  const stored = localStorage.getItem(THEME_STORAGE_KEY);
  return stored === "light" || stored === "dark" ? stored : "system";
}

export function storeTheme(theme: Theme): void {
  localStorage.setItem(THEME_STORAGE_KEY, theme);
}

// An encoding outside the offered list is kept as stored, so a value written
// by a newer page or by a module is not lost by opening the settings.
export function readImportEncoding(): string {
  return localStorage.getItem(IMPORT_ENCODING_STORAGE_KEY) ?? "auto";
}

export function storeImportEncoding(encoding: string): void {
  localStorage.setItem(IMPORT_ENCODING_STORAGE_KEY, encoding);
}

export function readImportResourceFolder(): boolean {
  return localStorage.getItem(IMPORT_RESOURCE_FOLDER_STORAGE_KEY) === "true";
}

export function storeImportResourceFolder(ask: boolean): void {
  localStorage.setItem(IMPORT_RESOURCE_FOLDER_STORAGE_KEY, ask ? "true" : "false");
}
