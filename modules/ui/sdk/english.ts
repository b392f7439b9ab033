// English texts of the shared parts, keyed by their Russian text. A panel's
// own table spreads this one into itself.
export const sharedEnglish: Readonly<Record<string, string>> = Object.freeze({
  "В буфере обмена: {name}": "On the clipboard: {name}",
  "и ещё файлов: {count}": "and {count} more files",
  "Импортировать": "Import",
  "Не сейчас": "Not now",
  "Загрузка {name}: {done}": "Downloading {name}: {done}",
  "Подготовка источника…": "Preparing the source…",
  "Пароль архива {name}": "Password for the archive {name}",
  "Неверный пароль ZIP": "Wrong ZIP password",
  "Осталось попыток: {count}": "Attempts left: {count}",
  "Открыть": "Open",
  "Отмена": "Cancel",
  "В архиве несколько словарей. Выберите один:": "The archive holds several dictionaries. Choose one:",
  "Не удалось подготовить источник": "Could not prepare the source",
  "Отменить": "Cancel",
  "Повторить": "Retry",
  "Кодировка": "Encoding",
  "Определить автоматически": "Detect automatically",
});
