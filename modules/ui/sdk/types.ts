// The records a panel exchanges with the host, as the host writes them. The
// grant is the page runtime's own record.
export type { ModuleRef, UiSessionGrant } from "../../../web/src/module-runtime/types";

export interface EntryRef {
  dictionary_id: string;
  dictionary_version: string;
  entry_id: string;
}

export type SearchMode = "exact" | "prefix" | "full_text" | "combined";

export type SearchScope =
  | { type: "all" }
  | { type: "favorites" }
  | { type: "group"; value: string }
  | { type: "dictionaries"; value: string[] };

export interface SearchRequest {
  api_version: 1;
  request_id: string;
  query: string;
  mode: SearchMode;
  scope: SearchScope;
  limit: number;
  cursor: string | null;
  group_headwords: boolean;
  headword_group: string | null;
  search_assist: { morphology: boolean; typo_suggestions: boolean };
}

export interface SearchHit {
  entry: EntryRef;
  headword: string;
  dictionary_title: string;
  match_kind: "exact" | "prefix" | "morphology" | "full_text";
  snippet: string;
  group_size?: number;
}

export interface TypoSuggestion {
  query: string;
  distance: number;
}

export interface SearchPage {
  request_id: string;
  hits: SearchHit[];
  next_cursor: string | null;
  morphology_pending?: boolean;
  search_assist?: { suggestions: TypoSuggestion[]; typo_status: string; limited: boolean };
}

export interface EntryLink {
  link_id: string;
  kind: "entry" | "external";
  target: string;
  dictionary: string | null;
  label: string;
}

export interface ArticleResource {
  resource_id: string;
  key: string;
  mime: string;
  bytes: number;
  uri: string;
}

export interface ArticleView {
  entry: EntryRef;
  lease_id: string;
  parent: EntryRef | null;
  headword: string;
  dictionary_title: string;
  html: string;
  stylesheet: string;
  links: EntryLink[];
  resources: ArticleResource[];
}

export interface LinkCandidate {
  entry: EntryRef;
  headword: string;
  dictionary_title: string;
}

export type LinkResolution =
  | { status: "resolved"; entry: EntryRef }
  | { status: "ambiguous"; candidates: LinkCandidate[]; truncated: boolean }
  | { status: "missing"; target: string }
  | { status: "external"; url: string };

export interface DictionaryItem {
  dictionary_id: string;
  dictionary_version: string;
  title: string;
  status: string;
  headwords_ready: boolean;
  fulltext_ready: boolean;
  favorite: boolean;
}

export interface GroupItem {
  group_id: string;
  title: string;
  dictionary_ids: string[];
}

export interface DictionaryPage {
  items: DictionaryItem[];
  next_cursor: string | null;
  groups: GroupItem[];
}

export interface GroupPage {
  items: GroupItem[];
  next_cursor: string | null;
}

export interface Diagnostic {
  code: string;
  message: string;
  source_name: string | null;
  source_line: number | null;
}

export interface DictionaryDetails {
  entries: number | null;
  description: string;
  diagnostics: { job_id: string; warnings: number; omitted: number; error: HostError | null; retryable: boolean } | null;
}

export interface HostError {
  code: string;
  message: string;
}

export interface JobSnapshot {
  job_id: string;
  kind: string;
  stage: string;
  completed: number;
  total: number | null;
  unit: "bytes" | "entries";
  dictionary_id: string;
  cancel_requested: boolean;
  diagnostics: Diagnostic[];
  diagnostic_count: number;
  error: HostError | null;
}

export interface JobEvent {
  job_id: string;
  sequence: number;
  stage: string;
  completed: number;
  total: number | null;
  unit: "bytes" | "entries";
  diagnostic: Diagnostic | null;
  error: HostError | null;
}

export interface DiagnosticPage {
  items: Diagnostic[];
  next_offset: number | null;
}

export type EncodingChoice = "auto" | { manual: string };

// What staging answers: a prompt the panel must put to the person, or the
// staged selection that an import or a conversion then uses.
export interface PasswordPrompt {
  status: "password";
  attempts_left: number;
  file_name: string;
}

export interface ArchivePrompt {
  status: "archive_dictionaries";
  items: Array<{ id: number; name: string }>;
}

export interface StagedSource {
  status?: undefined;
  selection_id: string;
  file_names: string[];
  module_id: string;
  format: "dsl" | "mdx" | null;
  display_path: string;
}

export type StagingReply = PasswordPrompt | ArchivePrompt | StagedSource;

export interface ClipboardCandidate {
  id: string;
  file_name: string;
  count: number;
}

export interface DownloadProgress {
  file_name: string;
  completed: number;
  total: number | null;
}

export interface ExportSnapshot {
  id: string;
  phase: "preparing" | "exporting" | "ready" | "cancelled" | "failed";
  file_name: string;
  percent: number;
  result: string | null;
  error: HostError | null;
  can_retry: boolean;
}

export interface ExportCapabilities {
  mdict: boolean;
  dsl_output: boolean;
  dsl: string | null;
  mdx: string | null;
  folder: string;
}

export type ExportRequest =
  | { source: "library"; dictionary_id: string; dictionary_version: string; name?: string; target?: "mdx" | "dsl" }
  | { source: "dsl" | "mdx"; selection_id: string; encoding: EncodingChoice; name?: string };

// The one view-state shape the host keeps for a panel.
export interface ViewState {
  state_version: 1;
  query: string;
  mode: SearchMode;
  scope: SearchScope;
  entry: EntryRef | null;
  scroll: number;
}
