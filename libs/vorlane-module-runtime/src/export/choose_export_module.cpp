/*
 * Finds the catalog entry that may do an export: a worker that provides the export capability
 * under the host's contract. Without a pinned binding it has to be its module's active version,
 * with one it has to be exactly the pinned reference. Finding nothing gives an empty optional,
 * which the caller turns into an error.
 */
#include "vorlane_module_runtime/export/choose_export_module.hpp"

#include <algorithm>

namespace vorlane_module_runtime::export_ {

namespace {

using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_modules::registry::RegistrySnapshot;

bool is_candidate(const CatalogEntry& entry) {
  const auto& manifest = entry.manifest;
  return manifest.kind == vorlane_module_contracts::manifest::ModuleKind::worker &&
         std::ranges::find(manifest.provides, kExportCapability) != manifest.provides.end() &&
         manifest.requirements.export_contract == kExportContract;
}

bool is_active_version(const RegistrySnapshot& snapshot, const CatalogEntry& entry) {
  const auto active = snapshot.active.find(entry.module_ref.id);
  return active != snapshot.active.end() && active->second == entry.module_ref;
}

// A retry keeps its version even after another became active, as long as
// the module itself is still active.
bool is_pinned(const RegistrySnapshot& snapshot, const CatalogEntry& entry,
               const ExportBinding& pinned) {
  return entry.module_ref == pinned.module_ref && snapshot.active.contains(entry.module_ref.id);
}

}  // namespace

std::optional<CatalogEntry> choose_export_module(const RegistrySnapshot& snapshot,
                                                 const std::optional<ExportBinding>& pinned) {
  // No entry can satisfy a binding made for another protocol or contract, so the search is skipped
  // and there is no fallback to the active version.
  if (pinned &&
      (pinned->worker_protocol != kWorkerProtocol || pinned->export_contract != kExportContract)) {
    return std::nullopt;
  }
  // The first match in snapshot order wins when several modules qualify.
  for (const auto& entry : snapshot.entries) {
    if (!is_candidate(entry)) continue;
    if (pinned ? is_pinned(snapshot, entry, *pinned) : is_active_version(snapshot, entry)) {
      return entry;
    }
  }
  return std::nullopt;
}

}  // namespace vorlane_module_runtime::export_
