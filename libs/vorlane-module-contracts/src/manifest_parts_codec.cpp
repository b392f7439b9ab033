#include "vorlane_model/error/try.hpp"
#include "vorlane_module_contracts/manifest/build_provenance.hpp"
#include "vorlane_module_contracts/manifest/module_file.hpp"
#include "vorlane_module_contracts/manifest/module_requirements.hpp"
#include "vorlane_module_contracts/manifest/source_filter.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_model::json {

using vorlane_module_contracts::manifest::BuildProvenance;
using vorlane_module_contracts::manifest::ModuleFile;
using vorlane_module_contracts::manifest::ModuleRequirements;
using vorlane_module_contracts::manifest::SourceFilter;

void Codec<ModuleRequirements>::write(JsonWriter& out, const ModuleRequirements& requirements) {
  ObjectWriter(out)
      .field("host_api", requirements.host_api)
      .field_if("ui_sdk", requirements.ui_sdk)
      .field_if("worker_protocol", requirements.worker_protocol)
      .field_if("import_contract", requirements.import_contract)
      .field_if("export_contract", requirements.export_contract)
      .field_if("min_core_version", requirements.min_core_version);
}

JsonResult<ModuleRequirements> Codec<ModuleRequirements>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"host_api",        "ui_sdk",
                                                 "worker_protocol", "import_contract",
                                                 "export_contract", "min_core_version"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ModuleRequirements", kFields, 1));
  ModuleRequirements requirements;
  VORLANE_TRY(fields.required("host_api", requirements.host_api));
  VORLANE_TRY(fields.optional("ui_sdk", requirements.ui_sdk));
  VORLANE_TRY(fields.optional("worker_protocol", requirements.worker_protocol));
  VORLANE_TRY(fields.optional("import_contract", requirements.import_contract));
  VORLANE_TRY(fields.optional("export_contract", requirements.export_contract));
  VORLANE_TRY(fields.optional("min_core_version", requirements.min_core_version));
  return requirements;
}

void Codec<SourceFilter>::write(JsonWriter& out, const SourceFilter& filter) {
  ObjectWriter(out)
      .field("label", filter.label)
      .field("extensions", filter.extensions)
      .field("primary", filter.primary);
}

JsonResult<SourceFilter> Codec<SourceFilter>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"label", "extensions", "primary"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "SourceFilter", kFields));
  SourceFilter filter;
  VORLANE_TRY(fields.required("label", filter.label));
  VORLANE_TRY(fields.required("extensions", filter.extensions));
  VORLANE_TRY(fields.required("primary", filter.primary));
  return filter;
}

void Codec<ModuleFile>::write(JsonWriter& out, const ModuleFile& file) {
  ObjectWriter(out)
      .field("path", file.path)
      .field("bytes", file.bytes)
      .field("sha256", file.sha256)
      .field("executable", file.executable);
}

JsonResult<ModuleFile> Codec<ModuleFile>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"path", "bytes", "sha256", "executable"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ModuleFile", kFields));
  ModuleFile file;
  VORLANE_TRY(fields.required("path", file.path));
  VORLANE_TRY(fields.required("bytes", file.bytes));
  VORLANE_TRY(fields.required("sha256", file.sha256));
  VORLANE_TRY(fields.required("executable", file.executable));
  return file;
}

void Codec<BuildProvenance>::write(JsonWriter& out, const BuildProvenance& provenance) {
  ObjectWriter(out)
      .field("git_sha", provenance.git_sha)
      .field("lockfiles", provenance.lockfiles)
      .field("toolchains", provenance.toolchains)
      .field("sdk", provenance.sdk);
}

JsonResult<BuildProvenance> Codec<BuildProvenance>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"git_sha", "lockfiles", "toolchains", "sdk"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "BuildProvenance", kFields));
  BuildProvenance provenance;
  VORLANE_TRY(fields.required("git_sha", provenance.git_sha));
  VORLANE_TRY(fields.required("lockfiles", provenance.lockfiles));
  VORLANE_TRY(fields.required("toolchains", provenance.toolchains));
  VORLANE_TRY(fields.required("sdk", provenance.sdk));
  return provenance;
}

}  // namespace vorlane_model::json
