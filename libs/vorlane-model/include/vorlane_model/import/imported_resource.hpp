#pragma once

#include <filesystem>
#include <string>

namespace vorlane_model::import {

// One resource file handed to an import sink. The file belongs to the
// caller: a sink that keeps the resource copies its content before returning.
struct ImportedResource {
  // The key articles list in "resource_keys".
  std::string key;
  std::filesystem::path path;

  friend bool operator==(const ImportedResource&, const ImportedResource&) = default;
};

}  // namespace vorlane_model::import
