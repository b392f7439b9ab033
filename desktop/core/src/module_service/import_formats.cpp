/*
 * Finds which installed modules can import dictionaries and ties an import to one exact module
 * version. The path starts from a registry snapshot, goes through its active versions and keeps
 * the workers that provide a fitting capability. The listing functions turn those entries into
 * formats with file filters, while the binding function also needs a lease and both protocol
 * requirements. Nothing is cached here, so a module change shows in the next call.
 */
#include "vorlane_desktop/module_service/import_formats.hpp"

#include <algorithm>
#include <utility>

#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/installer/module_manager.hpp"

namespace vorlane_desktop::module_service {

namespace {

namespace manifest = vorlane_module_contracts::manifest;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_modules::registry::RegistrySnapshot;

constexpr std::string_view kImportPrefix = "import.";
// The same wording as host_errors.cpp gives for capability_unavailable; change both together.
constexpr const char* kNoImporterMessage = "Установите совместимый модуль импорта";
constexpr const char* kGeneralMessage = "Не удалось выполнить операцию UI-модуля";

bool is_import_capability(std::string_view capability) {
  return capability.size() >= kImportPrefix.size() && capability.starts_with(kImportPrefix);
}

bool provides(const manifest::ModuleManifestV1& module, std::string_view capability) {
  return std::ranges::find(module.provides, capability) != module.provides.end();
}

// Without a capability, one provided name starting with "import." is enough; with one, the name
// must match exactly.
bool imports(const manifest::ModuleManifestV1& module, std::optional<std::string_view> capability) {
  if (capability) return provides(module, *capability);
  return std::ranges::any_of(module.provides, is_import_capability);
}

// The stored entry of the active version `active`, when it is a worker that
// imports as asked.
const manifest::CatalogEntry* active_importer(const RegistrySnapshot& snapshot,
                                              const manifest::ModuleRef& active,
                                              std::optional<std::string_view> capability) {
  // The returned pointer leads into snapshot.entries, so the caller must keep its snapshot alive
  // while using it. Comparing the whole module_ref picks the active version among several stored
  // ones.
  for (const auto& entry : snapshot.entries) {
    if (entry.module_ref == active && entry.manifest.kind == manifest::ModuleKind::worker &&
        imports(entry.manifest, capability))
      return &entry;
  }
  return nullptr;
}

ImportFormat format_of(const manifest::CatalogEntry& entry) {
  return ImportFormat{entry.module_ref.id, entry.module_ref.version.text(),
                      entry.manifest.source_filters, provides(entry.manifest, kImportDslCapability),
                      provides(entry.manifest, kImportMdxCapability)};
}

// The extension is given without its dot, and the dot is checked apart. For "a.mdx" and "mdx" the
// sizes are 5 and 3, so index 1 must be the dot; "amdx" fails there, and "mdx" fails the size test
// that also keeps the index in range.
bool ends_with_extension(std::string_view name, std::string_view extension) {
  return name.size() > extension.size() && name.ends_with(extension) &&
         name[name.size() - extension.size() - 1] == '.';
}

// Changes only ASCII letters, so the bytes of UTF-8 names in other scripts pass through intact and
// the result does not depend on the locale.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

// Only the file name is lowered; extensions are compared as the manifest spells them, so they need
// to be lower case to match. Filters not marked primary are ignored, and a format without primary
// filters matches no file.
bool ImportFormat::matches(std::string_view file_name) const {
  const std::string name = ascii_lower(file_name);
  return std::ranges::any_of(filters, [&](const manifest::SourceFilter& filter) {
    return filter.primary && std::ranges::any_of(filter.extensions, [&](const std::string& ext) {
             return ends_with_extension(name, ext);
           });
  });
}

Result<std::vector<ImportFormat>> import_formats(
    const vorlane_modules::installer::ModuleManager& manager) {
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager.snapshot());
  std::vector<ImportFormat> formats;
  for (const auto& [id, active] : snapshot.active) {
    if (const auto* entry = active_importer(snapshot, active, std::nullopt))
      formats.push_back(format_of(*entry));
  }
  return formats;
}

// The converter panel is offered only importers that handle DSL or MDX; other panels get the full
// list.
Result<std::vector<ImportFormat>> source_formats(
    const vorlane_modules::installer::ModuleManager& manager, const manifest::ModuleId& panel) {
  VORLANE_ASSIGN_OR_RETURN(auto formats, import_formats(manager));
  if (panel.str() == kConverterPanelId) {
    std::erase_if(formats, [](const ImportFormat& format) { return !format.dsl && !format.mdx; });
  }
  return formats;
}

// Lookup of the active version and of its entry uses one snapshot, so the two cannot disagree if
// modules change meanwhile. A module that is not active, is not a worker or lacks the capability
// gives the same capability_unavailable error.
Result<manifest::ImportBinding::Module> current_import_binding(
    const vorlane_modules::installer::ModuleManager& manager, const manifest::ModuleId& module_id,
    std::optional<std::string_view> capability) {
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager.snapshot());
  const auto active = snapshot.active.find(module_id);
  if (active == snapshot.active.end()) return fail("capability_unavailable", kNoImporterMessage);
  const auto* entry = active_importer(snapshot, active->second, capability);
  if (entry == nullptr) return fail("capability_unavailable", kNoImporterMessage);
  // The lease proves the version installed and intact; the job leases it
  // again for its own run.
  VORLANE_TRY(manager.acquire(active->second));
  // Both values are optional in a manifest but are dereferenced for the binding, so either one
  // missing must end the call here.
  const auto& requirements = entry->manifest.requirements;
  if (!requirements.worker_protocol || !requirements.import_contract)
    return fail("worker_protocol_incompatible", kGeneralMessage);
  return manifest::ImportBinding::Module{active->second, *requirements.worker_protocol,
                                         *requirements.import_contract};
}

}  // namespace vorlane_desktop::module_service

namespace vorlane_model::json {

// The dsl and mdx flags are left out of the JSON; they serve only code on this side, such as
// source_formats.
void Codec<vorlane_desktop::module_service::ImportFormat>::write(
    JsonWriter& out, const vorlane_desktop::module_service::ImportFormat& format) {
  ObjectWriter(out)
      .field("filters", format.filters)
      .field("module_id", format.module_id)
      .field("version", format.version);
}

}  // namespace vorlane_model::json
