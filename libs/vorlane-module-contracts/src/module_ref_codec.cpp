#include "vorlane_model/error/try.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_model::json {

using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_contracts::semver::Version;

void Codec<ModuleRef>::write(JsonWriter& out, const ModuleRef& ref) {
  ObjectWriter(out)
      .field("id", ref.id)
      .field("version", ref.version)
      .field("target", ref.target)
      .field("archive_sha256", ref.archive_sha256);
}

JsonResult<ModuleRef> Codec<ModuleRef>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"id", "version", "target", "archive_sha256"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ModuleRef", kFields));
  std::optional<ModuleId> id;
  std::optional<Version> version;
  std::optional<std::string> target;
  std::optional<std::string> archive_sha256;
  // Every present value is judged before a missing field is named.
  VORLANE_TRY(fields.present("id", id));
  VORLANE_TRY(fields.present("version", version));
  VORLANE_TRY(fields.present("target", target));
  VORLANE_TRY(fields.present("archive_sha256", archive_sha256));
  if (!id) return std::unexpected(missing_field("id"));
  if (!version) return std::unexpected(missing_field("version"));
  if (!target) return std::unexpected(missing_field("target"));
  if (!archive_sha256) return std::unexpected(missing_field("archive_sha256"));
  return ModuleRef{std::move(*id), std::move(*version), std::move(*target),
                   std::move(*archive_sha256)};
}

}  // namespace vorlane_model::json
