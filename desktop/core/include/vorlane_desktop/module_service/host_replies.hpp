#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorlane_desktop/module_service/host_arguments.hpp"
#include "vorlane_desktop/module_service/import_formats.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_modules/registry/registry_records.hpp"

namespace vorlane_host {
class Host;
}

// The replies that the host composes itself instead of passing a service's
// answer on. Each gives the reply's `data` as a JSON value.
namespace vorlane_desktop::module_service {

inline constexpr std::size_t kImportFormatsPerPage = 25;
inline constexpr std::size_t kMaxDetailsDescription = 8000;

// {"library_actions", "name", "search_assist", "version"}: what a panel may
// rely on. Starts the morphology preload, which loads once per run.
[[nodiscard]] vorlane_model::json::Value host_info_data();

// {"description", "diagnostics", "entries"} of a dictionary version. An
// unreadable package only loses the entry count (null); the override's and
// the diagnostic summary's errors pass. The description is the user's own,
// else the package's, without the legacy converter's credit, cut to 8000
// characters.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> dictionary_details_data(
    const vorlane_host::Host& host, const call_sync::DictionaryDetails& request);

// The module id of the first stored entry that is the active version of its
// module, a worker, and provides `capability` exactly; none otherwise.
[[nodiscard]] std::optional<vorlane_module_contracts::manifest::ModuleId> capability_provider(
    const vorlane_modules::registry::RegistrySnapshot& snapshot, std::string_view capability);

// {"dsl", "dsl_output", "folder", "mdict", "mdx"}: which exports the active
// modules allow, and where results go (`folder` as display text).
[[nodiscard]] vorlane_model::json::Value export_capabilities_data(
    const vorlane_modules::registry::RegistrySnapshot& snapshot, const std::string& folder);

// {"items", "next"}: up to 25 formats whose module id sorts after `after`
// (byte-wise), and the 25th's id as the next cursor when a 26th exists.
[[nodiscard]] vorlane_model::json::Value import_formats_page(
    const std::vector<ImportFormat>& formats, const call_sync::Page& page);

}  // namespace vorlane_desktop::module_service
