import { getCurrentScope, onScopeDispose, readonly, ref, type Ref } from "vue";
import { englishTable } from "./english";

export type Locale = "ru" | "en";

export const LOCALE_STORAGE_KEY = "vorlane.locale";
export const LOCALE_CHANGED_EVENT = "vorlane:locale-changed";

export type TranslationParams = Record<string, unknown> | null | undefined;

// Only the exact text "en" selects English, so a damaged or foreign value can
// never leave the page without a language.
export function readLocale(): Locale {
  return localStorage.getItem(LOCALE_STORAGE_KEY) === "en" ? "en" : "ru";
}

export function setLocale(code: Locale): void {
  localStorage.setItem(LOCALE_STORAGE_KEY, code);
  document.documentElement.lang = code;
  window.dispatchEvent(new Event(LOCALE_CHANGED_EVENT));
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

export function translate(locale: Locale, key: string, params?: TranslationParams): string {
  // A key missing from the table shows in Russian rather than as nothing.
  const base = locale === "ru" ? key : (englishTable[key] ?? key);
  if (!params) {
    return base;
  }
  return base.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.hasOwn(params, name)) {
      return whole;
    }
    const value = params[name];
    return value === null || value === undefined ? whole : String(value);
  });
}

export interface LocaleHandle {
  locale: Readonly<Ref<Locale>>;
  t: (key: string, params?: TranslationParams) => string;
}

export function useLocale(): LocaleHandle {
  const locale = ref<Locale>(readLocale());
  const onChange = () => {
    locale.value = readLocale();
  };
  window.addEventListener(LOCALE_CHANGED_EVENT, onChange);
  if (getCurrentScope()) {
    onScopeDispose(() => window.removeEventListener(LOCALE_CHANGED_EVENT, onChange));
  }
  return {
    locale: readonly(locale),
    t: (key, params) => translate(locale.value, key, params),
  };
}
