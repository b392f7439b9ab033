#pragma once

#include <compare>
#include <string>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_module_contracts::manifest {

// The exact pin of one module build. `target` and `archive_sha256` are kept
// as given; module package management checks them before they become path
// components.
struct ModuleRef {
  ModuleId id;
  semver::Version version;
  std::string target;
  std::string archive_sha256;

  // Field by field, byte for byte: build metadata and the letter case of
  // the hash count.
  friend bool operator==(const ModuleRef&, const ModuleRef&) = default;
  // The total order of references (`cmp`): id, version (precedence, then
  // build metadata), target, archive hash. Lease tables and sorted sets of
  // references rely on it agreeing with ==.
  friend std::strong_ordering operator<=>(const ModuleRef&, const ModuleRef&) = default;
};

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

// {"id","version","target","archive_sha256"} in that order; read from an
// object (all four required, unknown keys skipped) or a four-element array.
template <>
struct Codec<vorlane_module_contracts::manifest::ModuleRef> {
  static void write(JsonWriter& out, const vorlane_module_contracts::manifest::ModuleRef& ref);
  static JsonResult<vorlane_module_contracts::manifest::ModuleRef> read(const Node& node);
};

}  // namespace vorlane_model::json
