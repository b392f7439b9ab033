// The rail's pages in their fixed order: the order gives the direction of a
// slide and the indicator's position.
export type ReaderPage = "home" | "dictionaries" | "groups";
export type PageId = ReaderPage | "converter";

export interface PageEntry {
  id: PageId;
  label: string;
}

export const readerPages: ReadonlyArray<PageEntry & { id: ReaderPage }> = [
  { id: "home", label: "Главная" },
  { id: "dictionaries", label: "Словари" },
  { id: "groups", label: "Группы" },
];

export const converterPage: PageEntry = { id: "converter", label: "Конвертер" };

const order: ReadonlyArray<PageId> = ["home", "dictionaries", "groups", "converter"];

export function pageIndex(page: PageId): number {
  return order.indexOf(page);
}
