// The starter modules are shown by fixed names (translated); every other
// module by its id.
const STARTER_NAMES: Readonly<Record<string, string>> = {
  "ru.brindlow.reader": "Читалка",
  "ru.brindlow.import.dsl": "Импорт DSL",
  "ru.brindlow.import.mdx": "Импорт MDX",
  "ru.brindlow.converter": "Конвертер",
  "ru.brindlow.export.mdict": "Экспорт MDX/MDD",
};

export function moduleDisplayName(id: string, t: (key: string) => string): string {
  const name = STARTER_NAMES[id];
  return name === undefined ? id : t(name);
}
