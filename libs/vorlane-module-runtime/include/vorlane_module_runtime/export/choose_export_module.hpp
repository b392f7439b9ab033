#pragma once

#include <optional>

#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_runtime/export/export_binding.hpp"
#include "vorlane_modules/registry/registry_records.hpp"

namespace vorlane_module_runtime::export_ {

// The capability an MDX/MDD export module provides.
inline constexpr std::string_view kExportCapability = "export.mdict";

// The export module a job binds, from the snapshot's entries in their order.
// A candidate is a worker whose `provides` lists "export.mdict" (bytewise)
// and whose `requires` names export contract 1. Without `pinned` the first
// candidate that is exactly its module's active version wins; with it, the
// first candidate equal to the pinned reference whose module has some active
// version, provided the pin asks for protocol 1 and contract 1. None when no
// candidate fits.
[[nodiscard]] std::optional<vorlane_module_contracts::manifest::CatalogEntry> choose_export_module(
    const vorlane_modules::registry::RegistrySnapshot& snapshot,
    const std::optional<ExportBinding>& pinned);

}  // namespace vorlane_module_runtime::export_
