#pragma once

#include <cstdint>
#include <vector>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"

namespace vorlane_module_contracts::manifest {

// A catalog document as read; the program never writes one. A failed entry
// fails the whole document.
struct ModuleCatalogSnapshot {
  std::uint64_t revision = 0;
  std::vector<CatalogEntry> entries;  // document order

  friend bool operator==(const ModuleCatalogSnapshot&, const ModuleCatalogSnapshot&) = default;
};

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

template <>
struct Codec<vorlane_module_contracts::manifest::ModuleCatalogSnapshot> {
  static JsonResult<vorlane_module_contracts::manifest::ModuleCatalogSnapshot> read(
      const Node& node);
};

}  // namespace vorlane_model::json
