/*
 * Builds the capability set that a version 1 host reports, and converts such sets to and from
 * JSON. CoreCapabilities::v1 takes the host version as text and fails before building anything if
 * the text does not parse. The remaining values are fixed in the code, apart from the target,
 * which is the caller's text. Writing and reading both go through one field table, so the two
 * directions use the same keys.
 */
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"

#include "vorlane_model/json/field_table.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_module_contracts::compatibility {

// The parser's own message is dropped: callers get the code "invalid_version" whatever was wrong
// with the text. The target is copied as given, with no check here.
vorlane_model::error::Result<CoreCapabilities> CoreCapabilities::v1(std::string_view core_version,
                                                                    std::string_view target) {
  auto version = semver::Version::parse(core_version);
  if (!version) return vorlane_model::error::fail("invalid_version", "Некорректная версия Core");
  // Only major is set; the other parts keep the defaults of Version. The same value serves as the
  // single entry of host_apis and ui_sdks.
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

namespace {

using vorlane_module_contracts::compatibility::CoreCapabilities;

// The quoted names are the JSON keys, so renaming a member leaves the stored form alone, while
// editing a string changes it. Only export_contracts is marked defaulted().
constexpr auto kCoreCapabilities = record_fields(
    "CoreCapabilities", field("core_version", &CoreCapabilities::core_version),
    field("target", &CoreCapabilities::target), field("host_apis", &CoreCapabilities::host_apis),
    field("ui_sdks", &CoreCapabilities::ui_sdks),
    field("worker_protocols", &CoreCapabilities::worker_protocols),
    field("import_contracts", &CoreCapabilities::import_contracts),
    field("export_contracts", &CoreCapabilities::export_contracts).defaulted(),
    field("permissions", &CoreCapabilities::permissions));

}  // namespace

void Codec<CoreCapabilities>::write(JsonWriter& out, const CoreCapabilities& capabilities) {
  kCoreCapabilities.write(out, capabilities);
}
JsonResult<CoreCapabilities> Codec<CoreCapabilities>::read(const Node& node) {
  return kCoreCapabilities.read(node);
}

}  // namespace vorlane_model::json
