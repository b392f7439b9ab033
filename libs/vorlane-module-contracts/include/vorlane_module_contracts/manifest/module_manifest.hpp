#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/build_provenance.hpp"
#include "vorlane_module_contracts/manifest/module_file.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/manifest/module_kind.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/manifest/module_requirements.hpp"
#include "vorlane_module_contracts/manifest/source_filter.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_module_contracts::manifest {

// The parsed `module.json`. The reader checks JSON shapes, ids and versions
// only; the compatibility check judges what the Core can run and package
// verification judges the files.
struct ModuleManifestV1 {
  std::uint32_t manifest_version = 0;
  ModuleId module_id;
  semver::Version version;
  ModuleKind kind = ModuleKind::ui;
  std::string target;
  std::optional<std::string> description;
  // JSON key "requires", a reserved word in C++.
  ModuleRequirements requirements;
  std::map<ModuleId, std::string> dependencies;  // id -> requirement text
  std::vector<std::string> provides;
  std::vector<std::string> permissions;
  std::vector<SourceFilter> source_filters;
  std::string entrypoint;
  std::vector<ModuleFile> files;
  BuildProvenance provenance;

  // The reference of the package this manifest came from; the hash is the
  // caller's and is taken unchecked.
  [[nodiscard]] ModuleRef module_ref(std::string archive_sha256) const;

  // Equal exactly when the JSON value forms are: a null description equals
  // an absent one, an empty filter list an absent one.
  friend bool operator==(const ModuleManifestV1&, const ModuleManifestV1&) = default;
};

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

// Written with the keys in declaration order, "description" left out when
// absent and "source_filters" when empty. Read from an object (a repeated
// known key refused, unknown keys skipped, a bad value reported before a
// missing key) or from the fourteen-element positional array.
template <>
struct Codec<vorlane_module_contracts::manifest::ModuleManifestV1> {
  static void write(JsonWriter& out,
                    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest);
  static JsonResult<vorlane_module_contracts::manifest::ModuleManifestV1> read(const Node& node);
};

}  // namespace vorlane_model::json
