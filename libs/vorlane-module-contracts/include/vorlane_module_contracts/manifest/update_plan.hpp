#pragma once

#include <cstdint>
#include <vector>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/manifest/module_set.hpp"

namespace vorlane_module_contracts::manifest {

// A resolved change of the active module set. It may run only while the
// registry still has `base_revision` and `previous`.
struct UpdatePlan {
  std::uint64_t base_revision = 0;
  std::uint64_t catalog_revision = 0;  // 0 for a rollback plan
  ModuleSet previous;
  ModuleSet next;
  std::vector<CatalogEntry> downloads;
  std::vector<ModuleRef> reused;
  std::uint64_t download_bytes = 0;  // the sum of the downloads' archive_bytes

  friend bool operator==(const UpdatePlan&, const UpdatePlan&) = default;
};

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

// Compact text with the seven keys in declaration order; all seven are
// required when read, other keys skipped.
template <>
struct Codec<vorlane_module_contracts::manifest::UpdatePlan> {
  static void write(JsonWriter& out, const vorlane_module_contracts::manifest::UpdatePlan& plan);
  static JsonResult<vorlane_module_contracts::manifest::UpdatePlan> read(const Node& node);
};

}  // namespace vorlane_model::json
