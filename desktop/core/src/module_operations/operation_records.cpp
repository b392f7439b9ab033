// The JSON forms of the service's answers.
#include "vorlane_desktop/module_operations/module_page.hpp"
#include "vorlane_desktop/module_operations/operation_status.hpp"
#include "vorlane_desktop/module_operations/plan_review.hpp"
#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_desktop::module_operations {

// Turns the service's answers into JSON. Each record has a constant table that pairs a JSON key
// with a member, and the record's Codec hands the value to that table, so a member without a field
// there is not sent. Only writing is defined here. The names of the list kinds stand apart from
// the tables: they go into the revision text of the module list and so into its page cursors,
// where a changed name makes the cursors already handed out stale.
std::string_view debug_name(ModuleListKind kind) {
  switch (kind) {
    case ModuleListKind::installed:
      return "Installed";
    case ModuleListKind::catalog:
      return "Catalog";
    case ModuleListKind::managed:
      return "Managed";
  }
  // Reached only by a value outside the enumerators. With no default case above, a compiler can
  // warn when a new kind is left out.
  return "Installed";
}

}  // namespace vorlane_desktop::module_operations

namespace vorlane_model::json {
namespace {

using vorlane_desktop::module_operations::ModulePage;
using vorlane_desktop::module_operations::ModuleRow;
using vorlane_desktop::module_operations::OperationStatus;
using vorlane_desktop::module_operations::PlanReview;
using vorlane_desktop::module_operations::PlanSummary;

// `base_revision` stays in memory: the rollback reads it, the page never.
constexpr auto kOperationStatus = record_fields(
    "OperationStatus", field("id", &OperationStatus::id), field("done", &OperationStatus::done),
    field("waiting_jobs", &OperationStatus::waiting_jobs),
    field("progress", &OperationStatus::progress), field("receipt", &OperationStatus::receipt),
    field("error", &OperationStatus::error), field("next", &OperationStatus::next));

// Unlike the operation's status, the plan's summary does send its base revision.
constexpr auto kPlanSummary = record_fields(
    "PlanSummary", field("base_revision", &PlanSummary::base_revision),
    field("previous", &PlanSummary::previous), field("next", &PlanSummary::next),
    field("download_bytes", &PlanSummary::download_bytes), field("space", &PlanSummary::space));

// `token` is what the caller hands back to start or discard the plan; the full plan stays in the
// service and only its summary is sent.
constexpr auto kPlanReview =
    record_fields("PlanReview", field("token", &PlanReview::token),
                  field("plan", &PlanReview::plan), field("active_jobs", &PlanReview::active_jobs));

// `update_available` repeats whether `update_version` is present, since build_row derives both
// from one value.
constexpr auto kModuleRow = record_fields(
    "ModuleRow", field("module_ref", &ModuleRow::module_ref), field("active", &ModuleRow::active),
    field("status", &ModuleRow::status), field("publisher", &ModuleRow::publisher),
    field("blocked", &ModuleRow::blocked), field("provides", &ModuleRow::provides),
    field("update_available", &ModuleRow::update_available),
    field("update_version", &ModuleRow::update_version),
    field("description", &ModuleRow::description), field("removable", &ModuleRow::removable));

// `next_cursor` is set only when more rows follow. `catalog_error` travels beside the items
// because a list without its catalog is still an answer.
constexpr auto kModulePage = record_fields(
    "ModulePage", field("items", &ModulePage::items),
    field("next_cursor", &ModulePage::next_cursor), field("revision", &ModulePage::revision),
    field("registry_revision", &ModulePage::registry_revision),
    field("catalog_error", &ModulePage::catalog_error),
    field("updates_available", &ModulePage::updates_available));

}  // namespace

void Codec<OperationStatus>::write(JsonWriter& out, const OperationStatus& status) {
  kOperationStatus.write(out, status);
}
void Codec<PlanSummary>::write(JsonWriter& out, const PlanSummary& plan) {
  kPlanSummary.write(out, plan);
}
void Codec<PlanReview>::write(JsonWriter& out, const PlanReview& review) {
  kPlanReview.write(out, review);
}
void Codec<ModuleRow>::write(JsonWriter& out, const ModuleRow& row) {
  kModuleRow.write(out, row);
}
void Codec<ModulePage>::write(JsonWriter& out, const ModulePage& page) {
  kModulePage.write(out, page);
}

}  // namespace vorlane_model::json
