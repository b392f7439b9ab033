import type { PanelClient } from "../sdk/client";
import type { UiSessionGrant } from "../sdk/types";

export interface Call {
  method: string;
  data: unknown;
}

type Handler = (data: unknown) => unknown;

// The methods of the host API that change data (the host refuses them to a
// read-only session).
export const WRITING_METHODS = new Set([
  "cleanup", "retry_job", "cancel_job", "save_group", "remove_group", "start_import", "start_export",
  "retry_export", "cancel_export", "open_external", "rebuild_search", "edit_dictionary", "remove_dictionary",
  "clear_job_artifacts", "favorite_dictionary", "choose_export_folder", "select_import_sources",
  "prepare_import_source", "discard_import_source", "clipboard_import_candidate",
]);

export function grant(readOnly = false, state: unknown = null): UiSessionGrant {
  return {
    session: "5d1f6f0e-0c55-4e0e-9d36-1a2b3c4d5e6f",
    assetBase: "http://127.0.0.1:1/5d1f6f0e-0c55-4e0e-9d36-1a2b3c4d5e6f/",
    sdkMajor: 1,
    moduleRef: { id: "ru.brindlow.reader", version: "1.0.0", target: "any", archive_sha256: "0".repeat(64) },
    permissions: ["library.read", "library.write", "article.read", "jobs.read", "jobs.import", "export.run"],
    readOnly,
    resourceOrigin: "http://127.0.0.1:2",
    state,
  };
}

// A copy of what a call sends: the panel may let go of parts of it (a ZIP
// password) once the call has settled.
function snapshot(data: unknown): unknown {
  return data === undefined ? data : JSON.parse(JSON.stringify(data));
}

// A stand-in for the runtime's ModuleClient: every host call is recorded in
// order, answered by the handler set for its method (null without one).
export class FakeClient implements PanelClient {
  readonly context: Promise<UiSessionGrant>;
  // What each call sent, as it was when it was sent.
  readonly calls: Call[] = [];
  // The data objects themselves, as the panel keeps them afterwards.
  readonly frames: unknown[] = [];
  readonly log: string[] = [];
  readonly saved: unknown[] = [];
  readyArgs: unknown[] | null = null;
  private readonly handlers = new Map<string, Handler>();
  private listeners: Array<(event: unknown) => void> = [];
  private releaseReady: (() => void) | null = null;
  holdReady = false;

  constructor(readonly sessionGrant: UiSessionGrant = grant()) {
    this.context = Promise.resolve(sessionGrant);
  }

  on(method: string, handler: Handler): this {
    this.handlers.set(method, handler);
    return this;
  }

  methods(): string[] {
    return this.calls.map((call) => call.method);
  }

  callsOf(method: string): unknown[] {
    return this.calls.filter((call) => call.method === method).map((call) => call.data);
  }

  async call(method: string, data: unknown = null): Promise<unknown> {
    this.calls.push({ method, data: snapshot(data) });
    this.frames.push(data);
    this.log.push(method);
    const handler = this.handlers.get(method);
    return handler ? await handler(data) : null;
  }

  search(request: { request_id: string } & Record<string, unknown>): Promise<unknown> {
    return this.call("search_entries", request);
  }

  import(selectionId: string, targetDictionaryId: string | null, encoding: unknown): Promise<unknown> {
    return this.call("start_import", {
      api_version: 1,
      source_selection_id: selectionId,
      target_dictionary_id: targetDictionaryId,
      encoding,
    });
  }

  async onJob(listener: (event: unknown) => void): Promise<() => void> {
    this.listeners.push(listener);
    return () => {
      this.listeners = this.listeners.filter((item) => item !== listener);
    };
  }

  emitJob(event: unknown): void {
    for (const listener of this.listeners) listener(event);
  }

  ready(moduleId: string, version: string, state: unknown = null): Promise<void> {
    this.readyArgs = [moduleId, version, state];
    this.log.push("ready");
    if (!this.holdReady) return Promise.resolve();
    return new Promise((resolve) => {
      this.releaseReady = resolve;
    });
  }

  finishReady(): void {
    this.releaseReady?.();
  }

  async saveState(state: unknown): Promise<void> {
    this.saved.push(state);
    this.log.push("save_state");
  }
}

// A promise with its settle functions, for replies that arrive late.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

export function entry(id: string) {
  return { dictionary_id: "d1", dictionary_version: "v1", entry_id: id };
}

export function hit(id: string, headword: string) {
  return { entry: entry(id), headword, dictionary_title: "Словарь", match_kind: "prefix", snippet: "" };
}

export function page(requestId: string, hits: unknown[], nextCursor: string | null = null, suggestions: unknown[] = []) {
  return {
    request_id: requestId,
    hits,
    next_cursor: nextCursor,
    search_assist: { suggestions, typo_status: "ready", limited: false },
  };
}

export function article(id: string) {
  return {
    entry: entry(id),
    lease_id: `lease-${id}`,
    parent: null,
    headword: `word ${id}`,
    dictionary_title: "Словарь",
    html: `<p>article ${id} <a href="#" data-link-id="l1">see</a> <a href="#" data-resource-id="r1">play</a></p>`,
    stylesheet: "",
    links: [{ link_id: "l1", kind: "entry", target: "other", dictionary: null, label: "see" }],
    resources: [{ resource_id: "r1", key: "a.wav", mime: "audio/wav", bytes: 4, uri: "http://127.0.0.1:2/lease/r1" }],
  };
}

// The runtime's article box, reduced to what the reader relies on.
export function installRuntime(): void {
  (globalThis as Record<string, unknown>).__VORLANE_MODULE_RUNTIME__ = {
    renderArticle(target: Element, content: { html: string }) {
      const element = document.createElement("div");
      element.className = "vl-article";
      const host = document.createElement("div");
      const root = host.attachShadow({ mode: "open" });
      const body = document.createElement("div");
      body.innerHTML = content.html;
      root.appendChild(body);
      element.appendChild(host);
      target.appendChild(element);
      return { element, root, dispose: () => element.remove() };
    },
  };
}
