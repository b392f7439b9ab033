/*
 * Ties a module manifest to its JSON form and derives a module reference from it. A single field
 * table drives both write and read. Three list-like fields are marked defaulted(), while
 * description and source_filters have their own omission rules. The member requirements is stored
 * under the key "requires".
 */
#include "vorlane_module_contracts/manifest/module_manifest.hpp"

#include "vorlane_model/json/field_table.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_module_contracts::manifest {

// The archive hash is not among the manifest's JSON fields, so the caller has to supply it. It is
// taken by value and moved into the result, while the other three parts are copied and the
// manifest stays unchanged.
ModuleRef ModuleManifestV1::module_ref(std::string archive_sha256) const {
  // The initialisers are positional and must follow the member order of ModuleRef.
  return ModuleRef{module_id, version, target, std::move(archive_sha256)};
}

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

namespace {

using vorlane_module_contracts::manifest::ModuleManifestV1;

// Every present value is judged before a missing key is named, and only
// "description" takes null.
constexpr auto kModuleManifest =
    record_fields(
        "ModuleManifestV1", field("manifest_version", &ModuleManifestV1::manifest_version),
        field("module_id", &ModuleManifestV1::module_id),
        field("version", &ModuleManifestV1::version), field("kind", &ModuleManifestV1::kind),
        field("target", &ModuleManifestV1::target),
        field("description", &ModuleManifestV1::description).omitted_when_absent(),
        field("requires", &ModuleManifestV1::requirements),
        field("dependencies", &ModuleManifestV1::dependencies).defaulted(),
        field("provides", &ModuleManifestV1::provides).defaulted(),
        field("permissions", &ModuleManifestV1::permissions).defaulted(),
        field("source_filters", &ModuleManifestV1::source_filters).omitted_when_empty(),
        field("entrypoint", &ModuleManifestV1::entrypoint),
        field("files", &ModuleManifestV1::files),
        field("provenance", &ModuleManifestV1::provenance))
        .values_before_missing();

}  // namespace

void Codec<ModuleManifestV1>::write(JsonWriter& out, const ModuleManifestV1& manifest) {
  kModuleManifest.write(out, manifest);
}
JsonResult<ModuleManifestV1> Codec<ModuleManifestV1>::read(const Node& node) {
  return kModuleManifest.read(node);
}

}  // namespace vorlane_model::json
