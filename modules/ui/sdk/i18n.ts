import { onScopeDispose, readonly, ref, type Ref } from "vue";

// The page keeps its interface language here and announces a change with
// this event; a panel follows both so that it speaks the page's language.
export const LOCALE_STORAGE_KEY = "vorlane.locale";
export const LOCALE_CHANGED_EVENT = "vorlane:locale-changed";

export type Locale = "ru" | "en";
export type Params = Record<string, string | number>;
export type Table = Readonly<Record<string, string>>;

// Only "en" selects English: anything else, or no storage at all, is Russian.
export function pageLocale(): Locale {
  try {
    return globalThis.localStorage?.getItem(LOCALE_STORAGE_KEY) === "en" ? "en" : "ru";
  } catch {
    return "ru";
  }
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

// Texts are written in Russian and keyed by it; a key missing from the
// English table shows in Russian rather than as nothing.
export function translate(table: Table, locale: Locale, key: string, params?: Params): string {
  const base = locale === "en" ? (table[key] ?? key) : key;
  if (!params) return base;
  return base.replace(PLACEHOLDER, (whole, name: string) =>
    Object.hasOwn(params, name) ? String(params[name]) : whole,
  );
}

export interface Translator {
  locale: Readonly<Ref<Locale>>;
  t(key: string, params?: Params): string;
}

// Call inside a component's setup or an effect scope; the listener goes with it.
export function useTranslator(table: Table): Translator {
  const locale = ref<Locale>(pageLocale());
  const follow = () => {
    locale.value = pageLocale();
  };
  window.addEventListener(LOCALE_CHANGED_EVENT, follow);
  onScopeDispose(() => window.removeEventListener(LOCALE_CHANGED_EVENT, follow));
  return {
    locale: readonly(locale),
    t: (key, params) => translate(table, locale.value, key, params),
  };
}
