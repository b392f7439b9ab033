/*
 * Maps four parts of a module manifest to and from JSON: requirements, source filters, file
 * entries and build provenance. Each type has one constant table pairing JSON keys with members,
 * and its codec hands both write and read to that table. A change to a table therefore alters both
 * directions at once. The codecs keep no state, and they add no checks of their own to what the
 * tables and the member codecs do.
 */
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_module_contracts/manifest/build_provenance.hpp"
#include "vorlane_module_contracts/manifest/module_file.hpp"
#include "vorlane_module_contracts/manifest/module_requirements.hpp"
#include "vorlane_module_contracts/manifest/source_filter.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_module_contracts::manifest::BuildProvenance;
using vorlane_module_contracts::manifest::ModuleFile;
using vorlane_module_contracts::manifest::ModuleRequirements;
using vorlane_module_contracts::manifest::SourceFilter;

// host_api is the one requirement without omitted_when_absent(). The other five can be left out of
// the output, so a reader of the JSON must not count on finding those keys.
constexpr auto kModuleRequirements = record_fields(
    "ModuleRequirements", field("host_api", &ModuleRequirements::host_api),
    field("ui_sdk", &ModuleRequirements::ui_sdk).omitted_when_absent(),
    field("worker_protocol", &ModuleRequirements::worker_protocol).omitted_when_absent(),
    field("import_contract", &ModuleRequirements::import_contract).omitted_when_absent(),
    field("export_contract", &ModuleRequirements::export_contract).omitted_when_absent(),
    field("min_core_version", &ModuleRequirements::min_core_version).omitted_when_absent());

constexpr auto kSourceFilter = record_fields("SourceFilter", field("label", &SourceFilter::label),
                                             field("extensions", &SourceFilter::extensions),
                                             field("primary", &SourceFilter::primary));

// Size and hash are carried as plain fields. Nothing at this level compares them with the file
// that path names, so code that relies on them has to do that itself.
constexpr auto kModuleFile = record_fields(
    "ModuleFile", field("path", &ModuleFile::path), field("bytes", &ModuleFile::bytes),
    field("sha256", &ModuleFile::sha256), field("executable", &ModuleFile::executable));

// No field here is marked as optional or defaulted. A new member needs its own entry in the table,
// otherwise it is neither written nor read.
constexpr auto kBuildProvenance = record_fields(
    "BuildProvenance", field("git_sha", &BuildProvenance::git_sha),
    field("lockfiles", &BuildProvenance::lockfiles),
    field("toolchains", &BuildProvenance::toolchains), field("sdk", &BuildProvenance::sdk));

}  // namespace

void Codec<ModuleRequirements>::write(JsonWriter& out, const ModuleRequirements& requirements) {
  kModuleRequirements.write(out, requirements);
}
JsonResult<ModuleRequirements> Codec<ModuleRequirements>::read(const Node& node) {
  return kModuleRequirements.read(node);
}

void Codec<SourceFilter>::write(JsonWriter& out, const SourceFilter& filter) {
  kSourceFilter.write(out, filter);
}
JsonResult<SourceFilter> Codec<SourceFilter>::read(const Node& node) {
  return kSourceFilter.read(node);
}

void Codec<ModuleFile>::write(JsonWriter& out, const ModuleFile& file) {
  kModuleFile.write(out, file);
}
JsonResult<ModuleFile> Codec<ModuleFile>::read(const Node& node) {
  return kModuleFile.read(node);
}

void Codec<BuildProvenance>::write(JsonWriter& out, const BuildProvenance& provenance) {
  kBuildProvenance.write(out, provenance);
}
JsonResult<BuildProvenance> Codec<BuildProvenance>::read(const Node& node) {
  return kBuildProvenance.read(node);
}

}  // namespace vorlane_model::json
