#pragma once

#include <cstdint>
#include <string>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"

namespace vorlane_module_contracts::manifest {

// One offered module build. The reference and the manifest are read
// independently; whether they agree, and whether size and address are
// usable, is decided by catalog acceptance.
struct CatalogEntry {
  ModuleRef module_ref;
  ModuleManifestV1 manifest;
  std::uint64_t archive_bytes = 0;
  std::string url;

  friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

// {"module_ref","manifest","archive_bytes","url"}; read from an object or
// the four-element positional array.
template <>
struct Codec<vorlane_module_contracts::manifest::CatalogEntry> {
  static void write(JsonWriter& out, const vorlane_module_contracts::manifest::CatalogEntry& entry);
  static JsonResult<vorlane_module_contracts::manifest::CatalogEntry> read(const Node& node);
};

}  // namespace vorlane_model::json
