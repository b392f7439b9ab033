#pragma once

#include <map>
#include <string>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_module_contracts::manifest {

// How a module (or a Core build) was made. The map contents belong to the
// authors and are carried unchanged.
struct BuildProvenance {
  std::string git_sha;
  std::map<std::string, std::string> lockfiles;
  std::map<std::string, std::string> toolchains;
  semver::Version sdk;

  friend bool operator==(const BuildProvenance&, const BuildProvenance&) = default;
};

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

template <>
struct Codec<vorlane_module_contracts::manifest::BuildProvenance> {
  static void write(JsonWriter& out,
                    const vorlane_module_contracts::manifest::BuildProvenance& provenance);
  static JsonResult<vorlane_module_contracts::manifest::BuildProvenance> read(const Node& node);
};

}  // namespace vorlane_model::json
