import { checkReply } from "../commands/client";
import type { UiSessionGrant } from "../module-runtime/types";
import { ModuleCallScope, refusal } from "./call-scope";
import type { JobListener, SessionBridge } from "./session-bridge";

export type Transport = (method: string, args: unknown) => Promise<unknown>;
export type JobSubscriber = (listener: JobListener) => Promise<() => void>;

export interface SearchTiming {
  t_search: number;
  t_ipc: number;
}

export const SEARCH_TIMING_LIMIT = 200;

// A ZIP password is needed only until the host has opened or refused the
// archive: once the call has settled, the frame lets go of the request that
// carried it.
function forgetPassword(method: string, request: { data: unknown }): void {
  const data = request.data;
  if (method === "prepare_import_source" && typeof data === "object" && data !== null && "password" in data) {
    request.data = null;
  }
}

// One method per host operation; each sends the standard envelope unless the
// host fixes another form for it (imports and searches).
export class HostApiClient {
  protected readonly transport: Transport;
  protected readonly listener: JobSubscriber;
  private readonly timings = new Map<string, SearchTiming>();

  constructor(transport: Transport, listener: JobSubscriber) {
    this.transport = transport;
    this.listener = listener;
  }

  async call(method: string, data: unknown = null): Promise<unknown> {
    const frame = { request: { api_version: 1, data } };
    try {
      return checkReply(await this.transport(method, frame)).data;
    } finally {
      forgetPassword(method, frame.request);
    }
  }

  info() { return this.call("host_info"); }
  dictionaries(cursor: unknown = null) { return this.call("list_dictionaries", { after: cursor, limit: 100 }); }
  groups(cursor: unknown = null) { return this.call("list_groups", { after: cursor, limit: 100 }); }
  jobs(cursor: unknown = null) { return this.call("list_jobs", { after: cursor, limit: 100 }); }
  job(id: string) { return this.call("get_job", id); }
  jobDiagnostics(id: string, offset: unknown) { return this.call("job_diagnostics", { id, offset }); }
  cancelJob(id: string) { return this.call("cancel_job", id); }
  retryJob(id: string) { return this.call("retry_job", id); }
  clearJob(id: string) { return this.call("clear_job_artifacts", id); }
  saveGroup(group: unknown) { return this.call("save_group", group); }
  dictionaryDetails(id: string, version: unknown) { return this.call("dictionary_details", { id, version }); }
  removeGroup(id: string) { return this.call("remove_group", id); }
  removeDictionary(id: string) { return this.call("remove_dictionary", id); }
  editDictionary(id: string, title: unknown, description: unknown) {
    return this.call("edit_dictionary", { id, title, description });
  }
  favoriteDictionary(id: string, enabled: boolean) { return this.call("favorite_dictionary", { id, enabled }); }
  formats(cursor: unknown = null) { return this.call("list_import_formats", { after: cursor }); }
  chooseSource(includeResourceFolder: unknown, moduleId: unknown, archiveEncoding: unknown) {
    return this.call("select_import_sources", {
      include_resource_folder: includeResourceFolder,
      module_id: moduleId,
      archive_encoding: archiveEncoding,
    });
  }
  prepareSource(input: Record<string, unknown>, archiveEncoding: unknown) {
    return this.call("prepare_import_source", { ...input, archive_encoding: archiveEncoding });
  }
  clipboardImportCandidate() { return this.call("clipboard_import_candidate"); }
  sourceDownload() { return this.call("source_download"); }
  discardSource(id: string) { return this.call("discard_import_source", id); }

  // The import request travels in place of the envelope, its fields side by side.
  async import(selectionId: string, targetDictionaryId: string, encoding: unknown): Promise<unknown> {
    const reply = await this.transport("start_import", {
      request: { api_version: 1, source_selection_id: selectionId, target_dictionary_id: targetDictionaryId, encoding },
    });
    return checkReply(reply).data;
  }

  // The search request carries its own version and id; the wall time around
  // the call is kept beside the service's own figure for the panel to show.
  async search(request: { request_id: string } & Record<string, unknown>): Promise<unknown> {
    const started = performance.now();
    const reply = checkReply(await this.transport("search_entries", { request }));
    this.timings.set(String(request.request_id), { t_search: reply.t_service_ms, t_ipc: performance.now() - started });
    while (this.timings.size > SEARCH_TIMING_LIMIT) {
      this.timings.delete(this.timings.keys().next().value as string);
    }
    return reply.data;
  }

  searchTiming(requestId: string): SearchTiming | undefined {
    return this.timings.get(requestId);
  }

  cancelSearch(id: string) { return this.call("cancel_search", id); }
  open(address: unknown) { return this.call("open_entry", address); }
  release(leaseId: string) { return this.call("release_article", leaseId); }
  resolve(origin: unknown, linkId: unknown) { return this.call("resolve_link", { origin, link_id: linkId }); }
  openExternal(origin: unknown, linkId: unknown) { return this.call("open_external", { origin, link_id: linkId }); }
  rebuild() { return this.call("rebuild_search"); }
  cleanup() { return this.call("cleanup"); }
  onJob(listener: JobListener): Promise<() => void> { return this.listener(listener); }
}

// The object a mounted module receives as its `client`.
export class ModuleClient extends HostApiClient {
  readonly scoped: ModuleCallScope;
  readonly context: Promise<UiSessionGrant>;

  constructor(scope: ModuleCallScope) {
    super(
      (method, args) => scope.call(method, args),
      (listener) => scope.onJob(listener),
    );
    this.scoped = scope;
    this.context = Promise.resolve(scope.bridge.context);
  }

  async ready(moduleId: string, version: string, state: unknown = null): Promise<void> {
    const ref = this.scoped.bridge.context.moduleRef;
    if (moduleId !== ref.id || version !== ref.version) {
      throw refusal("module_identity_mismatch");
    }
    await this.scoped.ready(state);
  }

  saveState(state: unknown): Promise<void> {
    return this.scoped.saveState(state);
  }

  dispose(): void {
    this.scoped.dispose();
  }
}

export function createModuleClient(bridge: SessionBridge | null | undefined): ModuleClient {
  if (!bridge) {
    throw refusal("module_context_missing");
  }
  return new ModuleClient(new ModuleCallScope(bridge));
}

// A panel reaches these prototypes from its own client; frozen, they cannot
// be made to hand it another panel's client or calls.
Object.freeze(HostApiClient.prototype);
Object.freeze(ModuleClient.prototype);
