import { sharedEnglish } from "../sdk/english";

// The converter's English texts, keyed by the Russian text it is written in.
export const englishTable: Readonly<Record<string, string>> = Object.freeze({
  ...sharedEnglish,
  "Конвертер": "Converter",
  "Исходный формат": "Source format",
  "DSL → MDX/MDD": "DSL → MDX/MDD",
  "MDX/MDD → DSL": "MDX/MDD → DSL",
  "Выбрать файлы…": "Choose files…",
  "или перетащите их сюда, или скопируйте путь к файлу": "or drop them here, or copy the file's path",
  "Использовать": "Use",
  "Источник: {path}": "Source: {path}",
  "Имя результата": "Result name",
  "по имени источника": "after the source",
  "Папка результата": "Result folder",
  "Выбрать папку…": "Choose a folder…",
  "Конвертировать": "Convert",
  "Результат сохранён: {path}": "Result saved: {path}",
  "Конвертация не удалась": "The conversion failed",
  "Конвертация не началась": "The conversion did not start",
  "Конвертация отменена": "The conversion was cancelled",
  "Нет модуля импорта или экспорта для этого формата": "No import or export module for this format is installed",
  "Источник этого формата не подходит": "A source of this format does not fit",
  "Не удалось получить данные конвертера": "Could not read the converter's settings",
  "Отпустите файлы, чтобы выбрать источник": "Drop the files to choose the source",
});
