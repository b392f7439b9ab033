#pragma once

#include <cstdint>
#include <string>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_set.hpp"

namespace vorlane_desktop::core_updates {

// What a Core update replaces by what, against which module set: fixed when
// the update is planned, shown to the user and kept in the recovery
// receipt. A plain value.
struct CoreUpdatePlan {
  std::string previous_build_id;
  std::string next_build_id;
  std::string previous_version;
  std::string next_version;
  std::uint64_t registry_revision = 0;
  vorlane_module_contracts::manifest::ModuleSet module_set;  // ascending id
  std::uint64_t download_bytes = 0;

  friend bool operator==(const CoreUpdatePlan&, const CoreUpdatePlan&) = default;
};

}  // namespace vorlane_desktop::core_updates

namespace vorlane_model::json {

// The seven keys in declaration order, written compactly; read back with
// all seven required and unknown keys ignored.
template <>
struct Codec<vorlane_desktop::core_updates::CoreUpdatePlan> {
  static void write(JsonWriter& out, const vorlane_desktop::core_updates::CoreUpdatePlan& plan);
  static JsonResult<vorlane_desktop::core_updates::CoreUpdatePlan> read(const Node& node);
};

}  // namespace vorlane_model::json
