import { reactive } from "vue";
import { errorCode } from "./client";
import type { Host } from "./host";
import { newId } from "./ids";
import type { SearchHit, SearchMode, SearchPage, SearchRequest, SearchScope, TypoSuggestion } from "./types";

export const SEARCH_PAGE_SIZE = 50;

export interface SearchState {
  query: string;
  mode: SearchMode;
  scope: SearchScope;
  hits: SearchHit[];
  suggestions: TypoSuggestion[];
  nextCursor: string | null;
  loading: boolean;
  // A finished first page without a single hit: the panel says so plainly.
  empty: boolean;
  error: unknown;
}

// Search as one types: every change of query, mode or scope starts a new
// search and cancels the one still running, whose late reply is dropped;
// further pages come on request with the same query.
export class SearchSession {
  readonly state: SearchState;
  private running: string | null = null;

  constructor(
    private readonly host: Host,
    initial: { query?: string; mode?: SearchMode; scope?: SearchScope } = {},
  ) {
    this.state = reactive<SearchState>({
      query: initial.query ?? "",
      mode: initial.mode ?? "combined",
      scope: initial.scope ?? { type: "all" },
      hits: [],
      suggestions: [],
      nextCursor: null,
      loading: false,
      empty: false,
      error: null,
    }) as SearchState;
  }

  setQuery(query: string): Promise<void> {
    this.state.query = query;
    return this.restart();
  }

  setMode(mode: SearchMode): Promise<void> {
    this.state.mode = mode;
    return this.restart();
  }

  setScope(scope: SearchScope): Promise<void> {
    this.state.scope = scope;
    return this.restart();
  }

  clear(): void {
    this.state.query = "";
    void this.restart();
  }

  // Starts the search for the current query, mode and scope from its first page.
  restart(): Promise<void> {
    this.stop();
    Object.assign(this.state, { hits: [], suggestions: [], nextCursor: null, empty: false, error: null });
    if (this.state.query.trim() === "") return Promise.resolve();
    return this.fetch(null);
  }

  // The next page, when there is one and nothing is loading.
  more(): Promise<void> {
    if (this.running !== null || this.state.nextCursor === null) return Promise.resolve();
    return this.fetch(this.state.nextCursor);
  }

  // Cancels the running search; its reply, when it still comes, is ignored.
  stop(): void {
    const running = this.running;
    this.running = null;
    this.state.loading = false;
    if (running !== null) this.host.cancelSearch(running).catch(() => undefined);
  }

  private request(id: string, cursor: string | null): SearchRequest {
    return {
      api_version: 1,
      request_id: id,
      query: this.state.query,
      mode: this.state.mode,
      scope: this.state.scope,
      limit: SEARCH_PAGE_SIZE,
      cursor,
      group_headwords: false,
      headword_group: null,
      search_assist: { morphology: true, typo_suggestions: cursor === null },
    };
  }

  private async fetch(cursor: string | null): Promise<void> {
    const id = newId();
    this.running = id;
    this.state.loading = true;
    let page: SearchPage;
    try {
      page = await this.host.search(this.request(id, cursor));
    } catch (failure) {
      if (this.running !== id) return;
      this.running = null;
      this.state.loading = false;
      if (errorCode(failure) !== "cancelled") this.state.error = failure;
      return;
    }
    if (this.running !== id) return;
    this.running = null;
    this.state.loading = false;
    this.state.hits.push(...page.hits);
    this.state.nextCursor = page.next_cursor ?? null;
    if (cursor === null) {
      this.state.suggestions = page.search_assist?.suggestions ?? [];
      this.state.empty = page.hits.length === 0;
    }
  }
}
