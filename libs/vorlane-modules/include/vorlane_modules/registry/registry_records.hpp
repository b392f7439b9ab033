#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_contracts/manifest/module_operation_state.hpp"
#include "vorlane_module_contracts/manifest/module_set.hpp"
#include "vorlane_module_contracts/manifest/update_plan.hpp"

namespace vorlane_modules::registry {

// What the registry knows of the active modules: the active set with its
// revision and every stored version that may take part in a plan (all but
// the quarantined ones), in ascending version key.
struct RegistrySnapshot {
  std::uint64_t revision = 0;
  vorlane_module_contracts::manifest::ModuleSet active;
  std::vector<vorlane_module_contracts::manifest::CatalogEntry> entries;

  friend bool operator==(const RegistrySnapshot&, const RegistrySnapshot&) = default;
};

// The stored row of one version besides its catalog entry.
struct VersionInfo {
  std::string status;  // "cached", "installed" or "quarantined"
  std::string signer;  // key id of the release key that signed its module.json

  friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

// The last accepted catalog document and its detached signature file.
struct StoredCatalog {
  std::string bytes;
  std::string signature;

  friend bool operator==(const StoredCatalog&, const StoredCatalog&) = default;
};

// An operation a run left open, for start-up recovery.
struct UnfinishedOperation {
  std::string operation_id;
  vorlane_module_contracts::manifest::UpdatePlan plan;
  vorlane_module_contracts::manifest::ModuleOperationState state;

  friend bool operator==(const UnfinishedOperation&, const UnfinishedOperation&) = default;
};

}  // namespace vorlane_modules::registry
