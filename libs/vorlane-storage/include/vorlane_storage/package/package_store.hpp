#pragma once

#include <filesystem>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/package/prepared_package.hpp"

namespace vorlane_storage::package {

// The published packages of one profile, `<profile>/packages/`, one folder
// per version at `packages/<dictionary id>/<dictionary version>/`. Holds only
// its root path and takes no lock: of two publications of one version at most
// one exclusive rename succeeds.
class PackageStore {
 public:
  // Creates `packages/` when missing.
  [[nodiscard]] static vorlane_model::error::Result<PackageStore> open(
      const std::filesystem::path& profile);

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

  // The version's folder; checks both identifiers and touches no file.
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> path(
      std::string_view dictionary_id, std::string_view dictionary_version) const;

  // Verifies the prepared package again in full, then moves it into place
  // with an exclusive rename and flushes the folders around it. On failure
  // before the rename the prepared folder stays where it was. Named steps
  // (for crash tests): "publish.verified", "publish.renaming",
  // "publish.renamed".
  [[nodiscard]] vorlane_model::error::Result<PreparedPackage> publish(
      const PreparedPackage& prepared) const;

 private:
  explicit PackageStore(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
};

}  // namespace vorlane_storage::package
