#pragma once

#include <cstddef>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/manifest/module_catalog_snapshot.hpp"
#include "vorlane_module_contracts/manifest/update_plan.hpp"
#include "vorlane_module_contracts/manifest/update_request.hpp"
#include "vorlane_modules/registry/registry_records.hpp"

namespace vorlane_modules::resolver {

// Each side is bounded on its own: a full catalog must still plan next to
// the stored versions it was installed from.
inline constexpr std::size_t kMaxStoredEntries = 4096;
inline constexpr std::size_t kMaxCatalogEntries = 4096;

// The active set that should hold after installing, updating or rolling
// back `request.module_id`, with what must be downloaded and what is reused.
// Pure: reads its arguments only; the plan holds copies.
[[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::UpdatePlan> resolve(
    const vorlane_module_contracts::manifest::UpdateRequest& request,
    const registry::RegistrySnapshot& snapshot,
    const vorlane_module_contracts::manifest::ModuleCatalogSnapshot& catalog,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities, bool rollback);

// An install or update: never below the active version of a module.
[[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::UpdatePlan>
resolve_update(const vorlane_module_contracts::manifest::UpdateRequest& request,
               const registry::RegistrySnapshot& snapshot,
               const vorlane_module_contracts::manifest::ModuleCatalogSnapshot& catalog,
               const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities);

// A return to a stored version named by `request.version`; only stored
// versions can be chosen.
[[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::UpdatePlan>
resolve_rollback(const vorlane_module_contracts::manifest::UpdateRequest& request,
                 const registry::RegistrySnapshot& snapshot,
                 const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities);

}  // namespace vorlane_modules::resolver
