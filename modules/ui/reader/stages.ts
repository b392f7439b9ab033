// The Russian label of a job stage; the English table translates it.
const labels: Readonly<Record<string, string>> = {
  queued: "В очереди",
  preparing: "Подготовка",
  building_package: "Чтение словаря",
  package_verified: "Проверка пакета",
  package_published: "Пакет сохранён",
  indexing_headwords: "Индексация заголовков",
  headwords_verified: "Заголовки проиндексированы",
  activating: "Подключение словаря",
  active_fts_pending: "Словарь подключён, готовится полнотекстовый поиск",
  indexing_fts: "Индексация текста статей",
  ready: "Словарь готов",
  cancelled: "Импорт отменён",
  failed: "Импорт не удался",
  interrupted: "Импорт прерван",
};

export function stageLabel(stage: string): string {
  return labels[stage] ?? stage;
}
