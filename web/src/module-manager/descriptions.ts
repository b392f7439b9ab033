import type { ModuleRow } from "../paged-list/module-row";

const STARTER_DESCRIPTIONS: Readonly<Record<string, string>> = {
  "ru.brindlow.reader": "Открывает библиотеку, ищет по словарям и показывает словарные статьи.",
  "ru.brindlow.import.dsl": "Добавляет в библиотеку словари DSL вместе с иллюстрациями и звуком.",
  "ru.brindlow.import.mdx": "Добавляет в библиотеку словари MDict (MDX) и подключает их ресурсы (MDD).",
  "ru.brindlow.converter": "Готовит словари DSL и MDX/MDD из исходных файлов или словарей библиотеки.",
  "ru.brindlow.export.mdict": "Экспортирует словарные статьи и их ресурсы в файлы MDX и MDD.",
};

export function moduleDescription(row: ModuleRow, t: (key: string) => string): string {
  const fixed = STARTER_DESCRIPTIONS[row.module_ref.id];
  return fixed === undefined ? (row.description ?? "").trim() : t(fixed);
}
