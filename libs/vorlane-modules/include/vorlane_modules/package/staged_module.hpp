#pragma once

#include <filesystem>
#include <memory>

#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"

namespace vorlane_modules::package {

// Owns a staged module folder for as long as anyone may still probe or move
// it. Shared by reference count (through `std::shared_ptr`); when the last
// holder lets go, the folder at `path` is removed with everything in it and
// a failure of that removal is ignored: whatever stays lies under the module
// root's `staging/`, which the next open of the root clears. Once the
// installation has moved the folder into `versions/`, nothing is left at the
// old path and the removal does nothing.
class StagingLifetime {
 public:
  explicit StagingLifetime(std::filesystem::path path) : path_(std::move(path)) {}
  ~StagingLifetime();
  StagingLifetime(const StagingLifetime&) = delete;
  StagingLifetime& operator=(const StagingLifetime&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One verified module on disk: a folder just extracted under `staging/`
// (with a lifetime) or an installed version folder (without one, so that
// dropping it removes nothing).
struct StagedModule {
  vorlane_module_contracts::manifest::ModuleManifestV1 manifest;
  vorlane_module_contracts::manifest::ModuleRef module_ref;
  // The canonical (absolute, link-free) path of the folder.
  std::filesystem::path root;
  std::shared_ptr<const StagingLifetime> lifetime;
};

}  // namespace vorlane_modules::package
