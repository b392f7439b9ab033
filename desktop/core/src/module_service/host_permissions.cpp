/*
 * Answers two questions about a host method by its name: which permission covers it, and whether
 * it counts as a write. Both answers come from fixed tables searched in order by exact,
 * case-sensitive match. The tables are independent, so a new method needs a row in the first and,
 * if it changes something, a second entry below.
 */
#include "vorlane_desktop/module_service/host_permissions.hpp"

#include <array>
#include <utility>

namespace vorlane_desktop::module_service {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// The whole method vocabulary of the host API with each method's permission.
constexpr std::array<Entry, 36> kPermissions = {{
    {"get_job", "jobs.read"},
    {"list_jobs", "jobs.read"},
    {"job_diagnostics", "jobs.read"},
    {"host_info", "library.read"},
    {"list_groups", "library.read"},
    {"list_dictionaries", "library.read"},
    {"dictionary_details", "library.read"},
    {"search_entries", "library.read"},
    {"cancel_search", "library.read"},
    {"list_import_formats", "library.read"},
    {"open_entry", "article.read"},
    {"resolve_link", "article.read"},
    {"open_external", "article.read"},
    {"release_article", "article.read"},
    {"retry_job", "jobs.import"},
    {"cancel_job", "jobs.import"},
    {"start_import", "jobs.import"},
    {"clear_job_artifacts", "jobs.import"},
    {"start_export", "export.run"},
    {"retry_export", "export.run"},
    {"export_status", "export.run"},
    {"cancel_export", "export.run"},
    {"export_capabilities", "export.run"},
    {"choose_export_folder", "export.run"},
    {"cleanup", "library.write"},
    {"save_group", "library.write"},
    {"remove_group", "library.write"},
    {"rebuild_search", "library.write"},
    {"edit_dictionary", "library.write"},
    {"remove_dictionary", "library.write"},
    {"favorite_dictionary", "library.write"},
    {"source_download", "source.select"},
    {"select_import_sources", "source.select"},
    {"prepare_import_source", "source.select"},
    {"discard_import_source", "source.select"},
    {"clipboard_import_candidate", "source.select"},
}};

// Being a write does not follow from the permission: open_external is listed here under
// article.read, while source_download shares source.select with four writes and is not listed. The
// size is part of the type, so change it together with the list; a size left too large would add
// empty names at the end.
constexpr std::array<std::string_view, 20> kWrites = {
    "cleanup",
    "retry_job",
    "cancel_job",
    "save_group",
    "remove_group",
    "start_import",
    "start_export",
    "retry_export",
    "cancel_export",
    "open_external",
    "rebuild_search",
    "edit_dictionary",
    "remove_dictionary",
    "clear_job_artifacts",
    "favorite_dictionary",
    "choose_export_folder",
    "select_import_sources",
    "prepare_import_source",
    "discard_import_source",
    "clipboard_import_candidate",
};

}  // namespace

// An empty result means the method is unknown to the host API, which differs from a known method
// with some permission.
std::optional<std::string_view> method_permission(std::string_view method) {
  for (const auto& [name, permission] : kPermissions) {
    if (name == method) return permission;
  }
  return std::nullopt;
}

// An unknown name also gives false, so false alone does not show that a method exists;
// method_permission tells that.
bool writes(std::string_view method) {
  for (std::string_view name : kWrites) {
    if (name == method) return true;
  }
  return false;
}

}  // namespace vorlane_desktop::module_service
