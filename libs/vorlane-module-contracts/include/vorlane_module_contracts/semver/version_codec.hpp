#pragma once

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_model::json {

// A JSON string in the version's text form.
template <>
struct Codec<vorlane_module_contracts::semver::Version> {
  static void write(JsonWriter& out, const vorlane_module_contracts::semver::Version& version);
  static JsonResult<vorlane_module_contracts::semver::Version> read(const Node& node);
};

}  // namespace vorlane_model::json
