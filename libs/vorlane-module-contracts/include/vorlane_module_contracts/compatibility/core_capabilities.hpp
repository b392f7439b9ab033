#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_module_contracts::compatibility {

// What a Core build offers to modules: this build's own (from `v1`), or
// another build's, read from its release descriptor.
struct CoreCapabilities {
  semver::Version core_version;
  std::string target;
  std::vector<semver::Version> host_apis;
  std::vector<semver::Version> ui_sdks;
  std::vector<std::uint32_t> worker_protocols;
  std::vector<std::uint32_t> import_contracts;
  std::vector<std::uint32_t> export_contracts;
  std::set<std::string> permissions;  // ascending byte order

  // This build's capabilities for the given version and target: host API and
  // UI SDK 1.0.0, worker protocol, import and export contract 1, and the
  // eleven grantable permissions. Fails with `invalid_version` "Некорректная
  // версия Core" when the version text is no semantic version; the target is
  // taken unchecked.
  [[nodiscard]] static vorlane_model::error::Result<CoreCapabilities> v1(
      std::string_view core_version, std::string_view target);

  // The boot check of a new build: equal exactly when their JSON values are,
  // so the version and contract lists must agree in order as well.
  friend bool operator==(const CoreCapabilities&, const CoreCapabilities&) = default;
};

}  // namespace vorlane_module_contracts::compatibility

namespace vorlane_model::json {

// The eight keys in declaration order (as a JSON value they sort). Read:
// every key but "export_contracts" required (absent: empty), permissions
// collected into the set; the positional form needs all eight.
template <>
struct Codec<vorlane_module_contracts::compatibility::CoreCapabilities> {
  static void write(JsonWriter& out,
                    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities);
  static JsonResult<vorlane_module_contracts::compatibility::CoreCapabilities> read(
      const Node& node);
};

}  // namespace vorlane_model::json
