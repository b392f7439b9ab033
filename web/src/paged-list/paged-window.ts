import { computed, getCurrentScope, onScopeDispose, ref, shallowRef } from "vue";

export interface ListPage<T> {
  items: T[];
  next_cursor?: string | null;
}

export type PageLoader<T> = (cursor: string | null, signal: AbortSignal) => Promise<ListPage<T>>;

interface KeptPage<T> {
  index: number;
  offset: number;
  page: ListPage<T>;
}

export const KEPT_PAGES = 5;
export const EDGE_ROWS = 20;

const STALE_CODES = new Set(["cursor_stale", "stale_cursor"]);

function codeOf(failure: unknown): unknown {
  return typeof failure === "object" && failure !== null ? (failure as { code?: unknown }).code : undefined;
}

function messageOf(failure: unknown): string {
  const message = typeof failure === "object" && failure !== null ? (failure as { message?: unknown }).message : undefined;
  return typeof message === "string" && message !== "" ? message : "Не удалось загрузить список";
}

class OversizedPage extends Error {
  constructor() {
    super("Некорректный размер порции списка");
  }
}

// A window of at most five keyset pages over a long list: it grows forward
// and backward as rows come into view and forgets pages at the far end, so
// memory stays bounded however far the user scrolls. One load runs at a time
// and a request number makes late replies of superseded loads harmless.
export function usePagedWindow<T>(loader: PageLoader<T>, pageSize = 100) {
  const pages = shallowRef<KeptPage<T>[]>([]);
  const busy = ref(false);
  const error = ref("");
  const generation = ref(0);
  let cursors = new Map<number, string | null>([[0, null]]);
  let offsets = new Map<number, number>([[0, 0]]);
  let inflight: { request: number; controller: AbortController; promise: Promise<void> } | null = null;
  let requests = 0;
  let gone = false;

  const items = computed(() => pages.value.flatMap((kept) => kept.page.items));
  const start = computed(() => pages.value[0]?.offset ?? 0);
  const hasPrevious = computed(() => (pages.value[0]?.index ?? 0) > 0);
  const hasNext = computed(() => {
    const last = pages.value[pages.value.length - 1];
    return !!last && last.page.next_cursor !== null && last.page.next_cursor !== undefined;
  });

  const forgetBeyondFirst = () => {
    cursors = new Map([[0, null]]);
    offsets = new Map([[0, 0]]);
  };

  const place = (index: number, page: ListPage<T>, replace: boolean) => {
    if (replace) {
      generation.value += 1;
      forgetBeyondFirst();
    }
    const offset = offsets.get(index) ?? 0;
    if (page.next_cursor !== null && page.next_cursor !== undefined) {
      cursors.set(index + 1, page.next_cursor);
      offsets.set(index + 1, offset + page.items.length);
    }
    const old = replace ? [] : pages.value.filter((kept) => kept.index !== index);
    const firstKept = old[0]?.index;
    const next = [...old, { index, offset, page }].sort((a, b) => a.index - b.index);
    if (next.length > KEPT_PAGES) {
      if (firstKept !== undefined && index < firstKept) next.pop();
      else next.shift();
    }
    pages.value = next;
  };

  const load = (index: number, retryStale = true, replace = false): Promise<void> => {
    if (inflight) return inflight.promise;
    if (gone || !cursors.has(index)) return Promise.resolve();
    const request = ++requests;
    const controller = new AbortController();
    busy.value = true;
    error.value = "";
    const current = () => !gone && request === requests;
    const run = async () => {
      try {
        const page = await loader(cursors.get(index) ?? null, controller.signal);
        if (!current()) return;
        if (page.items.length > pageSize) throw new OversizedPage();
        place(index, page, replace);
      } catch (failure) {
        if (!current()) return;
        if (retryStale && STALE_CODES.has(codeOf(failure) as string)) {
          cancel();
          await load(0, false, true);
          return;
        }
        error.value = messageOf(failure);
      } finally {
        if (current() && inflight?.request === request) {
          busy.value = false;
          inflight = null;
        }
      }
    };
    const entry = { request, controller, promise: Promise.resolve() };
    inflight = entry;
    entry.promise = run();
    return entry.promise;
  };

  const cancel = () => {
    inflight?.controller.abort();
    inflight = null;
    requests += 1;
    busy.value = false;
  };

  const clear = () => {
    cancel();
    generation.value += 1;
    error.value = "";
    pages.value = [];
    forgetBeyondFirst();
  };

  const reset = (full = false): Promise<void> => {
    if (full) {
      cancel();
      return load(0, true, true);
    }
    clear();
    return load(0);
  };

  const next = (): Promise<void> => {
    const last = pages.value[pages.value.length - 1];
    return hasNext.value && last ? load(last.index + 1) : Promise.resolve();
  };

  const previous = (): Promise<void> => {
    const first = pages.value[0];
    return hasPrevious.value && first ? load(first.index - 1) : Promise.resolve();
  };

  const range = (first: number, last: number): Promise<void> => {
    if (busy.value || error.value) return Promise.resolve();
    if (hasPrevious.value && first < start.value + EDGE_ROWS) return previous();
    if (hasNext.value && last >= start.value + items.value.length - EDGE_ROWS) return next();
    return Promise.resolve();
  };

  if (getCurrentScope()) {
    onScopeDispose(() => {
      clear();
      gone = true;
    });
  }

  return { pages, busy, error, generation, items, start, hasPrevious, hasNext, reset, next, previous, range, cancel, clear };
}

export type PagedWindow<T> = ReturnType<typeof usePagedWindow<T>>;
