#include "vorlane_model/error/try.hpp"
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
  ObjectWriter(out)
      .field("base_revision", plan.base_revision)
      .field("catalog_revision", plan.catalog_revision)
      .field("previous", plan.previous)
      .field("next", plan.next)
      .field("downloads", plan.downloads)
      .field("reused", plan.reused)
      .field("download_bytes", plan.download_bytes);
}

JsonResult<UpdatePlan> Codec<UpdatePlan>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"base_revision", "catalog_revision", "previous",
                                                 "next",          "downloads",        "reused",
                                                 "download_bytes"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "UpdatePlan", kFields));
  UpdatePlan plan;
  VORLANE_TRY(fields.required("base_revision", plan.base_revision));
  VORLANE_TRY(fields.required("catalog_revision", plan.catalog_revision));
  VORLANE_TRY(fields.required("previous", plan.previous));
  VORLANE_TRY(fields.required("next", plan.next));
  VORLANE_TRY(fields.required("downloads", plan.downloads));
  VORLANE_TRY(fields.required("reused", plan.reused));
  VORLANE_TRY(fields.required("download_bytes", plan.download_bytes));
  return plan;
}

}  // namespace vorlane_model::json
