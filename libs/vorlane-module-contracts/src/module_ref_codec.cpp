/*
 * Converts module references to and from JSON through one shared field table, so both directions
 * agree on the four keys. The codec adds no check that the archive hash is well formed; it relies
 * on the member codecs for judging values.
 */
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_module_contracts::manifest::ModuleRef;

// Every present value is judged before a missing field is named.
constexpr auto kModuleRef =
    record_fields("ModuleRef", field("id", &ModuleRef::id), field("version", &ModuleRef::version),
                  field("target", &ModuleRef::target),
                  field("archive_sha256", &ModuleRef::archive_sha256))
        .values_before_missing();

}  // namespace

void Codec<ModuleRef>::write(JsonWriter& out, const ModuleRef& ref) {
  kModuleRef.write(out, ref);
}
JsonResult<ModuleRef> Codec<ModuleRef>::read(const Node& node) {
  return kModuleRef.read(node);
}

}  // namespace vorlane_model::json
