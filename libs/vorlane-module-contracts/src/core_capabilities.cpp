#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_module_contracts::compatibility {

vorlane_model::error::Result<CoreCapabilities> CoreCapabilities::v1(std::string_view core_version,
                                                                    std::string_view target) {
  auto version = semver::Version::parse(core_version);
  if (!version) return vorlane_model::error::fail("invalid_version", "Некорректная версия Core");
  semver::Version one;
  one.major = 1;
  return CoreCapabilities{
      .core_version = std::move(*version),
      .target = std::string(target),
      .host_apis = {one},
      .ui_sdks = {one},
      .worker_protocols = {1},
      .import_contracts = {1},
      .export_contracts = {1},
      .permissions = {"library.read", "library.write", "article.read", "jobs.read", "jobs.import",
                      "import.emit", "source.read", "source.select", "package.read", "export.write",
                      "export.run"},
  };
}

}  // namespace vorlane_module_contracts::compatibility

namespace vorlane_model::json {

using vorlane_module_contracts::compatibility::CoreCapabilities;

void Codec<CoreCapabilities>::write(JsonWriter& out, const CoreCapabilities& capabilities) {
  const std::vector<std::string> permissions(capabilities.permissions.begin(),
                                             capabilities.permissions.end());
  ObjectWriter(out)
      .field("core_version", capabilities.core_version)
      .field("target", capabilities.target)
      .field("host_apis", capabilities.host_apis)
      .field("ui_sdks", capabilities.ui_sdks)
      .field("worker_protocols", capabilities.worker_protocols)
      .field("import_contracts", capabilities.import_contracts)
      .field("export_contracts", capabilities.export_contracts)
      .field("permissions", permissions);
}

JsonResult<CoreCapabilities> Codec<CoreCapabilities>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {
      "core_version",     "target",           "host_apis",        "ui_sdks",
      "worker_protocols", "import_contracts", "export_contracts", "permissions"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "CoreCapabilities", kFields));
  CoreCapabilities capabilities;
  std::vector<std::string> permissions;
  VORLANE_TRY(fields.required("core_version", capabilities.core_version));
  VORLANE_TRY(fields.required("target", capabilities.target));
  VORLANE_TRY(fields.required("host_apis", capabilities.host_apis));
  VORLANE_TRY(fields.required("ui_sdks", capabilities.ui_sdks));
  VORLANE_TRY(fields.required("worker_protocols", capabilities.worker_protocols));
  VORLANE_TRY(fields.required("import_contracts", capabilities.import_contracts));
  VORLANE_TRY(fields.defaulted("export_contracts", capabilities.export_contracts));
  VORLANE_TRY(fields.required("permissions", permissions));
  capabilities.permissions.insert(permissions.begin(), permissions.end());
  return capabilities;
}

}  // namespace vorlane_model::json
