import type { EntryRef, SearchMode, SearchScope, ViewState } from "./types";

export const MAX_QUERY_BYTES = 32_768;
export const MAX_SCROLL = 10_000_000;

const MODES: readonly SearchMode[] = ["exact", "prefix", "full_text", "combined"];

function isEntry(value: unknown): value is EntryRef {
  if (typeof value !== "object" || value === null) return false;
  const entry = value as Record<string, unknown>;
  return (
    typeof entry.dictionary_id === "string" &&
    typeof entry.dictionary_version === "string" &&
    typeof entry.entry_id === "string"
  );
}

function readScope(value: unknown): SearchScope {
  if (typeof value !== "object" || value === null) return { type: "all" };
  const scope = value as { type?: unknown; value?: unknown };
  if (scope.type === "favorites") return { type: "favorites" };
  if (scope.type === "group" && typeof scope.value === "string") return { type: "group", value: scope.value };
  if (scope.type === "dictionaries" && Array.isArray(scope.value) && scope.value.every((id) => typeof id === "string")) {
    return { type: "dictionaries", value: [...scope.value] };
  }
  return { type: "all" };
}

// What the panel was opened with, read leniently: a state from another
// version of the panel gives back what it can and defaults the rest.
export function readViewState(value: unknown): ViewState | null {
  if (typeof value !== "object" || value === null) return null;
  const state = value as Record<string, unknown>;
  if (state.state_version !== 1) return null;
  const mode = MODES.includes(state.mode as SearchMode) ? (state.mode as SearchMode) : "combined";
  const scroll = typeof state.scroll === "number" && Number.isInteger(state.scroll) ? state.scroll : 0;
  return {
    state_version: 1,
    query: typeof state.query === "string" ? state.query : "",
    mode,
    scope: readScope(state.scope),
    entry: isEntry(state.entry) ? { ...state.entry } : null,
    scroll: Math.min(Math.max(scroll, 0), MAX_SCROLL),
  };
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Cuts the query at a character boundary so that the host's byte limit holds.
function fitQuery(query: string): string {
  if (query.length * 3 <= MAX_QUERY_BYTES) return query;
  const bytes = encoder.encode(query);
  if (bytes.length <= MAX_QUERY_BYTES) return query;
  let end = MAX_QUERY_BYTES;
  // A byte 10xxxxxx continues a character: the cut goes before its start.
  while (end > 0 && (bytes[end] & 0xc0) === 0x80) end -= 1;
  return decoder.decode(bytes.subarray(0, end));
}

export function makeViewState(parts: Omit<ViewState, "state_version">): ViewState {
  return {
    state_version: 1,
    query: fitQuery(parts.query),
    mode: parts.mode,
    scope: parts.scope,
    entry: parts.entry,
    scroll: Math.min(Math.max(Math.round(parts.scroll), 0), MAX_SCROLL),
  };
}
