#include "vorlane_module_contracts/manifest/module_manifest.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_module_contracts::manifest {

ModuleRef ModuleManifestV1::module_ref(std::string archive_sha256) const {
  return ModuleRef{module_id, version, target, std::move(archive_sha256)};
}

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

using vorlane_module_contracts::manifest::BuildProvenance;
using vorlane_module_contracts::manifest::ModuleFile;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::manifest::ModuleKind;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_module_contracts::manifest::ModuleRequirements;
using vorlane_module_contracts::manifest::SourceFilter;
using vorlane_module_contracts::semver::Version;

void Codec<ModuleManifestV1>::write(JsonWriter& out, const ModuleManifestV1& manifest) {
  ObjectWriter object(out);
  object.field("manifest_version", manifest.manifest_version)
      .field("module_id", manifest.module_id)
      .field("version", manifest.version)
      .field("kind", manifest.kind)
      .field("target", manifest.target)
      .field_if("description", manifest.description)
      .field("requires", manifest.requirements)
      .field("dependencies", manifest.dependencies)
      .field("provides", manifest.provides)
      .field("permissions", manifest.permissions);
  if (!manifest.source_filters.empty()) object.field("source_filters", manifest.source_filters);
  object.field("entrypoint", manifest.entrypoint)
      .field("files", manifest.files)
      .field("provenance", manifest.provenance);
}

JsonResult<ModuleManifestV1> Codec<ModuleManifestV1>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {
      "manifest_version", "module_id",  "version",      "kind",      "target",
      "description",      "requires",   "dependencies", "provides",  "permissions",
      "source_filters",   "entrypoint", "files",        "provenance"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ModuleManifestV1", kFields));

  std::optional<std::uint32_t> manifest_version;
  std::optional<ModuleId> module_id;
  std::optional<Version> version;
  std::optional<ModuleKind> kind;
  std::optional<std::string> target;
  std::optional<std::string> description;
  std::optional<ModuleRequirements> requirements;
  std::optional<std::map<ModuleId, std::string>> dependencies;
  std::optional<std::vector<std::string>> provides;
  std::optional<std::vector<std::string>> permissions;
  std::optional<std::vector<SourceFilter>> source_filters;
  std::optional<std::string> entrypoint;
  std::optional<std::vector<ModuleFile>> files;
  std::optional<BuildProvenance> provenance;

  // Every present value is judged before a missing key is named, and only
  // "description" takes null.
  VORLANE_TRY(fields.present("manifest_version", manifest_version));
  VORLANE_TRY(fields.present("module_id", module_id));
  VORLANE_TRY(fields.present("version", version));
  VORLANE_TRY(fields.present("kind", kind));
  VORLANE_TRY(fields.present("target", target));
  VORLANE_TRY(fields.optional("description", description));
  VORLANE_TRY(fields.present("requires", requirements));
  VORLANE_TRY(fields.present("dependencies", dependencies));
  VORLANE_TRY(fields.present("provides", provides));
  VORLANE_TRY(fields.present("permissions", permissions));
  VORLANE_TRY(fields.present("source_filters", source_filters));
  VORLANE_TRY(fields.present("entrypoint", entrypoint));
  VORLANE_TRY(fields.present("files", files));
  VORLANE_TRY(fields.present("provenance", provenance));

  if (!manifest_version) return std::unexpected(missing_field("manifest_version"));
  if (!module_id) return std::unexpected(missing_field("module_id"));
  if (!version) return std::unexpected(missing_field("version"));
  if (!kind) return std::unexpected(missing_field("kind"));
  if (!target) return std::unexpected(missing_field("target"));
  if (!requirements) return std::unexpected(missing_field("requires"));
  if (!entrypoint) return std::unexpected(missing_field("entrypoint"));
  if (!files) return std::unexpected(missing_field("files"));
  if (!provenance) return std::unexpected(missing_field("provenance"));

  return ModuleManifestV1{
      .manifest_version = *manifest_version,
      .module_id = std::move(*module_id),
      .version = std::move(*version),
      .kind = *kind,
      .target = std::move(*target),
      .description = std::move(description),
      .requirements = std::move(*requirements),
      .dependencies = std::move(dependencies).value_or(std::map<ModuleId, std::string>{}),
      .provides = std::move(provides).value_or(std::vector<std::string>{}),
      .permissions = std::move(permissions).value_or(std::vector<std::string>{}),
      .source_filters = std::move(source_filters).value_or(std::vector<SourceFilter>{}),
      .entrypoint = std::move(*entrypoint),
      .files = std::move(*files),
      .provenance = std::move(*provenance),
  };
}

}  // namespace vorlane_model::json
