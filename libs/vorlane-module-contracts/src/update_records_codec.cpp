/*
 * Maps update requests and update plans to JSON through constant field tables that pair each key
 * with a struct member. A request is only read here, while a plan goes both ways through one
 * table, so its written and read keys cannot drift apart.
 */
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_module_contracts/manifest/update_plan.hpp"
#include "vorlane_module_contracts/manifest/update_request.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_model::json {

using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_contracts::manifest::ModuleSet;
using vorlane_module_contracts::manifest::UpdatePlan;
using vorlane_module_contracts::manifest::UpdateRequest;
using vorlane_module_contracts::semver::Version;

namespace {

// Every present value is judged before a missing key is named.
constexpr auto kUpdateRequest =
    record_fields("UpdateRequest", field("module_id", &UpdateRequest::module_id),
                  field("version", &UpdateRequest::version).optional(),
                  field("allow_prerelease", &UpdateRequest::allow_prerelease).defaulted())
        .values_before_missing();

// No field here is marked optional or defaulted, unlike in the request table. A key changed here
// changes for writing and reading at once, so plans already written under the old key are affected
// too.
constexpr auto kUpdatePlan =
    record_fields("UpdatePlan", field("base_revision", &UpdatePlan::base_revision),
                  field("catalog_revision", &UpdatePlan::catalog_revision),
                  field("previous", &UpdatePlan::previous), field("next", &UpdatePlan::next),
                  field("downloads", &UpdatePlan::downloads), field("reused", &UpdatePlan::reused),
                  field("download_bytes", &UpdatePlan::download_bytes));

}  // namespace

// The table's marks let a request leave out "version" or "allow_prerelease", but not "module_id".
JsonResult<UpdateRequest> Codec<UpdateRequest>::read(const Node& node) {
  return kUpdateRequest.read(node);
}

void Codec<UpdatePlan>::write(JsonWriter& out, const UpdatePlan& plan) {
  kUpdatePlan.write(out, plan);
}
JsonResult<UpdatePlan> Codec<UpdatePlan>::read(const Node& node) {
  return kUpdatePlan.read(node);
}

}  // namespace vorlane_model::json
