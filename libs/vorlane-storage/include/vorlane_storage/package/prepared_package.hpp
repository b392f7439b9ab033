#pragma once

#include <filesystem>

#include "vorlane_model/package/package_manifest.hpp"

namespace vorlane_storage::package {

// A finished package, in staging or published: its folder and the manifest
// written into it.
struct PreparedPackage {
  std::filesystem::path path;
  vorlane_model::package::PackageManifest manifest;
};

}  // namespace vorlane_storage::package
