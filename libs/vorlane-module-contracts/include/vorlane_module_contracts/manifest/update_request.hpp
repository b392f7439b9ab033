#pragma once

#include <optional>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_module_contracts::manifest {

// The user's wish for one module; read from the page's plan command, never
// written.
struct UpdateRequest {
  ModuleId module_id;
  std::optional<semver::Version> version;  // none: the resolver chooses
  bool allow_prerelease = false;

  friend bool operator==(const UpdateRequest&, const UpdateRequest&) = default;
};

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

// An object, or an array of module id, version and (optionally) the
// pre-release switch.
template <>
struct Codec<vorlane_module_contracts::manifest::UpdateRequest> {
  static JsonResult<vorlane_module_contracts::manifest::UpdateRequest> read(const Node& node);
};

}  // namespace vorlane_model::json
