import type { PanelClient } from "./client";
import type {
  ArticleView,
  ClipboardCandidate,
  DiagnosticPage,
  DictionaryDetails,
  DictionaryPage,
  DownloadProgress,
  EncodingChoice,
  EntryRef,
  ExportCapabilities,
  ExportRequest,
  ExportSnapshot,
  GroupItem,
  GroupPage,
  JobSnapshot,
  LinkResolution,
  SearchPage,
  SearchRequest,
  StagingReply,
} from "./types";

export const PAGE_LIMIT = 100;

// The host API with its records typed; every method is one host call.
export class Host {
  constructor(readonly client: PanelClient) {}

  private call<T>(method: string, data: unknown = null): Promise<T> {
    return this.client.call(method, data) as Promise<T>;
  }

  search(request: SearchRequest): Promise<SearchPage> {
    return this.client.search(request as unknown as SearchRequest & Record<string, unknown>) as Promise<SearchPage>;
  }
  cancelSearch(requestId: string) { return this.call<null>("cancel_search", requestId); }
  openEntry(entry: EntryRef) { return this.call<ArticleView>("open_entry", entry); }
  releaseArticle(leaseId: string) { return this.call<null>("release_article", leaseId); }
  resolveLink(origin: EntryRef, linkId: string) {
    return this.call<LinkResolution>("resolve_link", { origin, link_id: linkId });
  }
  openExternal(origin: EntryRef, linkId: string) {
    return this.call<null>("open_external", { origin, link_id: linkId });
  }

  dictionaries(after: string | null = null) {
    return this.call<DictionaryPage>("list_dictionaries", { after, limit: PAGE_LIMIT });
  }
  groups(after: string | null = null) { return this.call<GroupPage>("list_groups", { after, limit: PAGE_LIMIT }); }
  details(id: string, version: string) { return this.call<DictionaryDetails>("dictionary_details", { id, version }); }
  rename(id: string, title: string, description: string) {
    return this.call<null>("edit_dictionary", { id, title, description });
  }
  removeDictionary(id: string) { return this.call<null>("remove_dictionary", id); }
  favorite(id: string, enabled: boolean) { return this.call<null>("favorite_dictionary", { id, enabled }); }
  saveGroup(group: GroupItem) { return this.call<null>("save_group", group); }
  removeGroup(id: string) { return this.call<null>("remove_group", id); }

  chooseSources(moduleId: string | null, includeResourceFolder: boolean, archiveEncoding: EncodingChoice | null) {
    return this.call<StagingReply | null>("select_import_sources", {
      module_id: moduleId,
      archive_encoding: archiveEncoding,
      include_resource_folder: includeResourceFolder,
    });
  }
  // A ZIP password is needed only until the host has opened or refused the
  // archive: the request lets go of it once the call has settled.
  prepareSource(input: Record<string, unknown>, archiveEncoding: EncodingChoice | null = null) {
    const data: Record<string, unknown> = { ...input, archive_encoding: archiveEncoding };
    return this.call<StagingReply>("prepare_import_source", data).finally(() => {
      delete data.password;
    });
  }
  clipboardCandidate() { return this.call<ClipboardCandidate | null>("clipboard_import_candidate"); }
  download() { return this.call<DownloadProgress | null>("source_download"); }
  discardSource(selectionId: string | null) { return this.call<null>("discard_import_source", selectionId); }
  startImport(selectionId: string, encoding: EncodingChoice) {
    return this.client.import(selectionId, null, encoding) as Promise<string>;
  }

  job(id: string) { return this.call<JobSnapshot>("get_job", id); }
  cancelJob(id: string) { return this.call<JobSnapshot>("cancel_job", id); }
  retryJob(id: string) { return this.call<string>("retry_job", id); }
  diagnostics(id: string, offset: number) { return this.call<DiagnosticPage>("job_diagnostics", { id, offset }); }
  onJob(listener: (event: unknown) => void) { return this.client.onJob(listener); }

  exportCapabilities() { return this.call<ExportCapabilities>("export_capabilities"); }
  chooseExportFolder() { return this.call<string | null>("choose_export_folder"); }
  startExport(request: ExportRequest) { return this.call<ExportSnapshot>("start_export", request); }
  exportStatus() { return this.call<ExportSnapshot | null>("export_status"); }
  cancelExport(id: string) { return this.call<null>("cancel_export", id); }
  retryExport(name: string | null) { return this.call<ExportSnapshot>("retry_export", name); }
}
