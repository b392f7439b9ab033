#pragma once

#include <string>

#include "vorlane_desktop/core_updates/core_update_plan.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::core_update_runtime {

// What the page shows for review after planning; `token` is what it hands
// back to prepare exactly this plan.
struct CorePlanReview {
  std::string token;
  core_updates::CoreUpdatePlan plan;
};

// What the page shows once an update is prepared: the receipt id the
// installation must name, and the profile backup taken for it.
struct PreparedReview {
  std::string id;
  std::string backup_id;
  std::string backup_date;  // whole seconds since 1970-01-01 UTC, decimal text
  core_updates::CoreUpdatePlan plan;
};

}  // namespace vorlane_desktop::core_update_runtime

namespace vorlane_model::json {

// Both written compactly, the keys in the order of the fields.
template <>
struct Codec<vorlane_desktop::core_update_runtime::CorePlanReview> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::core_update_runtime::CorePlanReview& review);
};

template <>
struct Codec<vorlane_desktop::core_update_runtime::PreparedReview> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::core_update_runtime::PreparedReview& review);
};

}  // namespace vorlane_model::json
