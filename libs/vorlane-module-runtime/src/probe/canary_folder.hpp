#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_module_runtime::probe {

// A canary's private temporary folder (0700, in the system's temporary
// folder, canonical), removed with everything in it when dropped.
class CanaryFolder {
 public:
  [[nodiscard]] static vorlane_model::error::Result<CanaryFolder> create();
  CanaryFolder(CanaryFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  CanaryFolder& operator=(CanaryFolder&&) = delete;
  CanaryFolder(const CanaryFolder&) = delete;
  ~CanaryFolder();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  explicit CanaryFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace vorlane_module_runtime::probe
