/*
 * Maps a CoreUpdatePlan to and from JSON through a single field table, so a key renamed or a field
 * added there changes what is written and what is read alike, and plans stored under the former
 * keys are affected too.
 */
#include "vorlane_desktop/core_updates/core_update_plan.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using Plan = vorlane_desktop::core_updates::CoreUpdatePlan;

constexpr auto kPlanFields = record_fields(
    "CoreUpdatePlan", field("previous_build_id", &Plan::previous_build_id),
    field("next_build_id", &Plan::next_build_id),
    field("previous_version", &Plan::previous_version), field("next_version", &Plan::next_version),
    field("registry_revision", &Plan::registry_revision), field("module_set", &Plan::module_set),
    field("download_bytes", &Plan::download_bytes));

}  // namespace

void Codec<Plan>::write(JsonWriter& out, const Plan& plan) {
  kPlanFields.write(out, plan);
}

JsonResult<Plan> Codec<Plan>::read(const Node& node) {
  return kPlanFields.read(node);
}

}  // namespace vorlane_model::json
