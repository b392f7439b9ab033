// The host methods a panel may reach, with the permission each needs and
// whether it changes data. The host checks the same table again; refusing
// here first means a module meets one set of codes whichever side refuses.
export interface HostMethod {
  permission: string;
  writes: boolean;
}

const table: ReadonlyArray<[string, string, boolean]> = [
  ["host_info", "library.read", false],
  ["list_import_formats", "library.read", false],
  ["list_dictionaries", "library.read", false],
  ["list_groups", "library.read", false],
  ["dictionary_details", "library.read", false],
  ["list_jobs", "jobs.read", false],
  ["get_job", "jobs.read", false],
  ["job_diagnostics", "jobs.read", false],
  ["search_entries", "library.read", false],
  ["cancel_search", "library.read", false],
  ["open_entry", "article.read", false],
  ["release_article", "article.read", false],
  ["resolve_link", "article.read", false],
  ["open_external", "article.read", true],
  ["select_import_sources", "source.select", true],
  ["clipboard_import_candidate", "source.select", true],
  ["prepare_import_source", "source.select", true],
  ["source_download", "source.select", false],
  ["discard_import_source", "source.select", true],
  ["start_import", "jobs.import", true],
  ["cancel_job", "jobs.import", true],
  ["retry_job", "jobs.import", true],
  ["clear_job_artifacts", "jobs.import", true],
  ["export_capabilities", "export.run", false],
  ["export_status", "export.run", false],
  ["choose_export_folder", "export.run", true],
  ["start_export", "export.run", true],
  ["cancel_export", "export.run", true],
  ["retry_export", "export.run", true],
  ["save_group", "library.write", true],
  ["remove_group", "library.write", true],
  ["remove_dictionary", "library.write", true],
  ["edit_dictionary", "library.write", true],
  ["favorite_dictionary", "library.write", true],
  ["rebuild_search", "library.write", true],
  ["cleanup", "library.write", true],
];

export const HOST_METHODS: ReadonlyMap<string, HostMethod> = new Map(
  table.map(([name, permission, writes]) => [name, Object.freeze({ permission, writes })]),
);

// Choosing sources is part of importing, so an import grant covers it.
export function isMethodGranted(method: string, permissions: readonly string[]): boolean {
  const entry = HOST_METHODS.get(method);
  if (!entry) {
    return false;
  }
  if (permissions.includes(entry.permission)) {
    return true;
  }
  return entry.permission === "source.select" && permissions.includes("jobs.import");
}
