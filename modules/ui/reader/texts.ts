import { inject, provide, type InjectionKey } from "vue";
import { useTranslator, type Translator } from "../sdk/i18n";
import { englishTable } from "./english";

const key: InjectionKey<Translator> = Symbol("reader-texts");

// The panel's root makes one translator; its parts share it.
export function provideTexts(): Translator {
  const translator = useTranslator(englishTable);
  provide(key, translator);
  return translator;
}

export function useTexts(): Translator {
  const translator = inject(key);
  if (!translator) throw new Error("reader texts missing");
  return translator;
}
