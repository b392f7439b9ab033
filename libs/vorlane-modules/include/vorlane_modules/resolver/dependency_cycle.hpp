#pragma once

#include <map>

#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"

namespace vorlane_modules::resolver {

// Whether the dependencies among the map's own modules form a cycle;
// dependencies on modules outside the map are ignored.
[[nodiscard]] bool has_cycle(
    const std::map<vorlane_module_contracts::manifest::ModuleId,
                   vorlane_module_contracts::manifest::CatalogEntry>& modules);

}  // namespace vorlane_modules::resolver
