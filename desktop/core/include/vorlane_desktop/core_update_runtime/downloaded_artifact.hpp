#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::core_update_runtime {

// A downloaded artefact whose size, SHA-256 and signature were checked,
// in a temporary file of the recovery folder. The file is removed when
// this goes, unless `keep_as` moved it into place first. Move-only.
class DownloadedArtifact {
 public:
  explicit DownloadedArtifact(std::filesystem::path file) : file_(std::move(file)) {}
  DownloadedArtifact(DownloadedArtifact&& other) noexcept;
  DownloadedArtifact& operator=(DownloadedArtifact&& other) noexcept;
  DownloadedArtifact(const DownloadedArtifact&) = delete;
  DownloadedArtifact& operator=(const DownloadedArtifact&) = delete;
  ~DownloadedArtifact();

  // Empty once kept.
  [[nodiscard]] const std::filesystem::path& path() const { return file_; }

  // Renames the file over `target` (in the same folder, so the rename is
  // atomic) and flushes that folder; this then owns no file. The
  // file-system error when either fails; on a failed rename the file stays
  // owned and is removed with this.
  [[nodiscard]] vorlane_model::error::Result<void> keep_as(const std::filesystem::path& target);

 private:
  void remove();
  std::filesystem::path file_;
};

}  // namespace vorlane_desktop::core_update_runtime
