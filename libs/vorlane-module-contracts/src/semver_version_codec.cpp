/*
 * Writes a semantic version to JSON as its text and reads it back through the parser, so a
 * non-string fails by its type and malformed text with the parser's own message.
 */
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_model::json {

using vorlane_module_contracts::semver::Version;

void Codec<Version>::write(JsonWriter& out, const Version& version) {
  out.string(version.text());
}

JsonResult<Version> Codec<Version>::read(const Node& node) {
  if (!node.value().is_string()) {
    return std::unexpected(invalid_type(node.value(), "semver version"));
  }
  auto version = Version::parse(node.value().get_ref<const std::string&>());
  if (!version) return json_fail(version.error().message);
  return std::move(*version);
}

}  // namespace vorlane_model::json
