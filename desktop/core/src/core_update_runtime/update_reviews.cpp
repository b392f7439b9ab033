/*
 * Writes the answers of selecting and preparing an update as JSON. Each has a field table and a
 * codec with a write and no read, as the program hands these out.
 */
#include "vorlane_desktop/core_update_runtime/update_reviews.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

using vorlane_model::json::field;

// The token is what a caller passes back to prepare this plan.
constexpr auto kPlanReview = vorlane_model::json::record_fields(
    "CorePlanReview", field("token", &CorePlanReview::token), field("plan", &CorePlanReview::plan));

// `id` is the recovery receipt's, not the selection's token; `backup_date` is in Unix seconds,
// taken from the backup's receipt.
constexpr auto kPreparedReview = vorlane_model::json::record_fields(
    "PreparedReview", field("id", &PreparedReview::id),
    field("backup_id", &PreparedReview::backup_id),
    field("backup_date", &PreparedReview::backup_date), field("plan", &PreparedReview::plan));

}  // namespace

}  // namespace vorlane_desktop::core_update_runtime

namespace vorlane_model::json {

void Codec<vorlane_desktop::core_update_runtime::CorePlanReview>::write(
    JsonWriter& out, const vorlane_desktop::core_update_runtime::CorePlanReview& review) {
  vorlane_desktop::core_update_runtime::kPlanReview.write(out, review);
}

void Codec<vorlane_desktop::core_update_runtime::PreparedReview>::write(
    JsonWriter& out, const vorlane_desktop::core_update_runtime::PreparedReview& review) {
  vorlane_desktop::core_update_runtime::kPreparedReview.write(out, review);
}

}  // namespace vorlane_model::json
