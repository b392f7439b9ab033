/*
 * Answers whether whole catalog entries depend on each other in a loop, following manifest
 * dependencies; a dependency missing from the map is skipped.
 */
#include "vorlane_modules/resolver/dependency_cycle.hpp"

#include "cycle_search.hpp"

namespace vorlane_modules::resolver {

using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleId;

bool has_cycle(const std::map<ModuleId, CatalogEntry>& modules) {
  return detail::contains_cycle(
      modules,
      [](const CatalogEntry& entry) -> const auto& { return entry.manifest.dependencies; });
}

}  // namespace vorlane_modules::resolver
