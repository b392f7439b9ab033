#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_module_contracts::manifest {

// What a module needs of the Core. The two ranges stay text so that a
// malformed one does not stop the manifest from being read: the
// compatibility check parses and refuses it. An empty `ui_sdk` is a given
// range, not an absent one.
struct ModuleRequirements {
  std::string host_api;
  std::optional<std::string> ui_sdk;
  std::optional<std::uint32_t> worker_protocol;
  std::optional<std::uint32_t> import_contract;
  std::optional<std::uint32_t> export_contract;
  std::optional<semver::Version> min_core_version;

  friend bool operator==(const ModuleRequirements&, const ModuleRequirements&) = default;
};

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

// Absent members are left out when written; null reads as absent. The
// positional form holds 1 to 6 values.
template <>
struct Codec<vorlane_module_contracts::manifest::ModuleRequirements> {
  static void write(JsonWriter& out,
                    const vorlane_module_contracts::manifest::ModuleRequirements& requirements);
  static JsonResult<vorlane_module_contracts::manifest::ModuleRequirements> read(const Node& node);
};

}  // namespace vorlane_model::json
