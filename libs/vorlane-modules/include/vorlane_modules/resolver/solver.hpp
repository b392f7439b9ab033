#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/manifest/module_set.hpp"
#include "vorlane_module_contracts/manifest/update_request.hpp"

namespace vorlane_modules::resolver {

// Entries are shared with the caller's snapshot and catalog, which outlive
// one resolution; only the selection is copied per branch.
using EntryRef = const vorlane_module_contracts::manifest::CatalogEntry*;
using Selection = std::map<vorlane_module_contracts::manifest::ModuleId, EntryRef>;
// Per module, its admissible entries in the order they are tried.
using Candidates = std::map<vorlane_module_contracts::manifest::ModuleId, std::vector<EntryRef>>;

inline constexpr std::size_t kMaxDecidedModules = 128;
inline constexpr std::size_t kMaxTrials = 4096;

// The state of one depth-first search for a consistent selection. The step
// counter and the cycle flag span the whole search, so that a pathological
// catalog ends in a limit error instead of an exponential walk.
struct Solver {
  vorlane_module_contracts::manifest::UpdateRequest request;
  vorlane_module_contracts::manifest::ModuleSet active;
  Candidates candidates;
  std::size_t trials = 0;
  bool met_cycle = false;

  // A complete selection extending `selection`, none when this branch has
  // no solution, or a limit or requirement error that ends the search.
  [[nodiscard]] vorlane_model::error::Result<std::optional<Selection>> search(
      const Selection& selection);
};

}  // namespace vorlane_modules::resolver
