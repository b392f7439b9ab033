#include "vorlane_model/error/try.hpp"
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

constexpr auto kUpdatePlan =
    record_fields("UpdatePlan", field("base_revision", &UpdatePlan::base_revision),
                  field("catalog_revision", &UpdatePlan::catalog_revision),
                  field("previous", &UpdatePlan::previous), field("next", &UpdatePlan::next),
                  field("downloads", &UpdatePlan::downloads), field("reused", &UpdatePlan::reused),
                  field("download_bytes", &UpdatePlan::download_bytes));

}  // namespace

// By hand: a module id has no default value, so the request is built once
// every field is read.

JsonResult<UpdateRequest> Codec<UpdateRequest>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"module_id", "version", "allow_prerelease"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "UpdateRequest", kFields, 2));
  std::optional<ModuleId> module_id;
  std::optional<Version> version;
  bool allow_prerelease = false;
  VORLANE_TRY(fields.present("module_id", module_id));
  VORLANE_TRY(fields.optional("version", version));
  VORLANE_TRY(fields.defaulted("allow_prerelease", allow_prerelease));
  if (!module_id) return std::unexpected(missing_field("module_id"));
  return UpdateRequest{std::move(*module_id), std::move(version), allow_prerelease};
}

void Codec<UpdatePlan>::write(JsonWriter& out, const UpdatePlan& plan) {
  kUpdatePlan.write(out, plan);
}
JsonResult<UpdatePlan> Codec<UpdatePlan>::read(const Node& node) {
  return kUpdatePlan.read(node);
}

}  // namespace vorlane_model::json
