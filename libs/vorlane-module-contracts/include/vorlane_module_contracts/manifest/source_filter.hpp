#pragma once

#include <string>
#include <vector>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_contracts::manifest {

// One file kind of an importer's source dialog. The reader takes any label
// and extensions; their limits are the compatibility check's.
struct SourceFilter {
  std::string label;
  std::vector<std::string> extensions;  // without the dot
  bool primary = false;                 // the author's flag, handed on unchanged

  friend bool operator==(const SourceFilter&, const SourceFilter&) = default;
};

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

template <>
struct Codec<vorlane_module_contracts::manifest::SourceFilter> {
  static void write(JsonWriter& out,
                    const vorlane_module_contracts::manifest::SourceFilter& filter);
  static JsonResult<vorlane_module_contracts::manifest::SourceFilter> read(const Node& node);
};

}  // namespace vorlane_model::json
