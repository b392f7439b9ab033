#pragma once

#include <cstdint>
#include <string>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_contracts::manifest {

// One payload file of a module. Paths, digests and sizes are carried as
// read; package verification judges them.
struct ModuleFile {
  std::string path;
  std::uint64_t bytes = 0;
  std::string sha256;
  bool executable = false;

  friend bool operator==(const ModuleFile&, const ModuleFile&) = default;
};

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

template <>
struct Codec<vorlane_module_contracts::manifest::ModuleFile> {
  static void write(JsonWriter& out, const vorlane_module_contracts::manifest::ModuleFile& file);
  static JsonResult<vorlane_module_contracts::manifest::ModuleFile> read(const Node& node);
};

}  // namespace vorlane_model::json
