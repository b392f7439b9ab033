/*
 * Builds the JSON bodies for host information, dictionary details, export capabilities and pages
 * of import formats. The builders return bare data and leave wrapping it as a reply to the caller.
 * Only the dictionary details builder queries the host and can fail; the export builder reads one
 * registry snapshot, so its answers agree with one another. A value that is absent is written as
 * null, so the keys of each body stay the same.
 */
#include "vorlane_desktop/module_service/host_replies.hpp"

#include <algorithm>
#include <string_view>

#include "vorlane_desktop/config/app_config.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/entry/legacy_converter_credit.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/search/search_assist.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_search/morphology/loading.hpp"

namespace vorlane_desktop::module_service {

namespace {

namespace json = vorlane_model::json;
namespace manifest = vorlane_module_contracts::manifest;
using vorlane_model::error::Result;

constexpr std::string_view kHostName = "Vorlane";

// The first `limit` Unicode scalar values of `text`.
std::string first_characters(std::string text, std::size_t limit) {
  // Here pos counts bytes while count counts characters, so the cut falls between characters and
  // not inside a UTF-8 sequence. With limit 2, "éab" moves pos from 0 to 2 to 3 and keeps three
  // bytes.
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count) {
    (void)vorlane_model::text::next_code_point(text, pos);
  }
  text.resize(pos);
  return text;
}

// The user's override wins over the package's own text even when its description is empty; with
// neither, the result is empty. The converter credit is removed before the cut, so it does not use
// up part of the length limit.
std::string details_description(const std::optional<vorlane_model::package::PackageManifest>& own,
                                std::optional<std::pair<std::string, std::string>> override) {
  std::string description;
  if (override) {
    description = std::move(override->second);
  } else if (own) {
    description = own->package.metadata.description;
  }
  return first_characters(vorlane_model::entry::without_legacy_converter_credit(description),
                          kMaxDetailsDescription);
}

json::Value module_or_null(const std::optional<manifest::ModuleId>& id) {
  return id ? json::Value(id->str()) : json::Value();
}

}  // namespace

json::Value host_info_data() {
  vorlane_search::morphology::preload_morphology();
  json::Value data = json::Value::object();
  data["name"] = std::string(kHostName);
  data["version"] = std::string(config::kVersion);
  data["library_actions"] = true;
  data["search_assist"] = json::to_value(vorlane_model::search::SearchAssist{true, true});
  return data;
}

Result<json::Value> dictionary_details_data(const vorlane_host::Host& host,
                                            const call_sync::DictionaryDetails& request) {
  // A package that cannot be read still has the user's own description.
  auto package = host.dictionary_manifest(request.id, request.version);
  // Stays empty when the manifest cannot be read; entries then becomes null and the description
  // can come only from the override. Errors from the two later lookups do end the call.
  std::optional<vorlane_model::package::PackageManifest> own;
  if (package) own = std::move(*package);
  VORLANE_ASSIGN_OR_RETURN(auto override, host.dictionary_override(request.id));
  VORLANE_ASSIGN_OR_RETURN(auto summary,
                           host.dictionary_diagnostic_summary(request.id, request.version));
  json::Value data = json::Value::object();
  data["entries"] = own ? json::Value(own->entries) : json::Value();
  data["description"] = details_description(own, std::move(override));
  data["diagnostics"] = summary ? json::to_value(*summary) : json::Value();
  return data;
}

// Returns the first worker, in snapshot order, whose active version provides the capability. The
// registry may hold several versions of a module: if versions 1 and 2 are stored and 2 is active,
// the entry for 1 is passed over even if only it has the capability.
std::optional<manifest::ModuleId> capability_provider(
    const vorlane_modules::registry::RegistrySnapshot& snapshot, std::string_view capability) {
  for (const auto& entry : snapshot.entries) {
    if (entry.manifest.kind != manifest::ModuleKind::worker) continue;
    const auto active = snapshot.active.find(entry.module_ref.id);
    if (active == snapshot.active.end() || active->second != entry.module_ref) continue;
    if (std::ranges::find(entry.manifest.provides, capability) != entry.manifest.provides.end())
      return entry.module_ref.id;
  }
  return std::nullopt;
}

json::Value export_capabilities_data(const vorlane_modules::registry::RegistrySnapshot& snapshot,
                                     const std::string& folder) {
  json::Value data = json::Value::object();
  data["mdict"] = capability_provider(snapshot, "export.mdict").has_value();
  // The program writes DSL itself, whatever modules are installed.
  data["dsl_output"] = true;
  // Unlike the flags above, these two carry the id of the providing module, or null when no active
  // worker has the capability.
  data["dsl"] = module_or_null(capability_provider(snapshot, kImportDslCapability));
  data["mdx"] = module_or_null(capability_provider(snapshot, kImportMdxCapability));
  data["folder"] = json::to_value(folder);
  return data;
}

json::Value import_formats_page(const std::vector<ImportFormat>& formats,
                                const call_sync::Page& page) {
  json::Value items = json::Value::array();
  // Remains null on the last page, which tells the panel to stop asking.
  json::Value next;
  for (const auto& format : formats) {
    // The cursor is the last id already sent, so equal ids are skipped too. This relies on formats
    // being in ascending order of id text. With 30 formats the first page holds 25 and names the
    // 25th; the second skips those and returns 5.
    if (page.after && format.module_id.str() <= *page.after) continue;
    if (items.size() == kImportFormatsPerPage) {
      // A 26th proves another page; it starts after the 25th.
      next = items.back()["module_id"];
      break;
    }
    items.push_back(json::to_value(format));
  }
  json::Value data = json::Value::object();
  data["items"] = std::move(items);
  data["next"] = std::move(next);
  return data;
}

}  // namespace vorlane_desktop::module_service
