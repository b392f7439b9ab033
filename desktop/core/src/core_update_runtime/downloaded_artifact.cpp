#include "vorlane_desktop/core_update_runtime/downloaded_artifact.hpp"

#include <utility>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/rename.hpp"

namespace vorlane_desktop::core_update_runtime {

DownloadedArtifact::DownloadedArtifact(DownloadedArtifact&& other) noexcept
    : file_(std::exchange(other.file_, {})) {}

DownloadedArtifact& DownloadedArtifact::operator=(DownloadedArtifact&& other) noexcept {
  if (this != &other) {
    remove();
    file_ = std::exchange(other.file_, {});
  }
  return *this;
}

DownloadedArtifact::~DownloadedArtifact() {
  remove();
}

vorlane_model::error::Result<void> DownloadedArtifact::keep_as(
    const std::filesystem::path& target) {
  VORLANE_TRY(vorlane_model::fs::rename_replacing(file_, target));
  file_.clear();
  return vorlane_model::fs::sync_directory(target.parent_path());
}

// A temporary file that cannot be removed stays behind; it never has a
// cache name, so no check takes it for an artefact.
void DownloadedArtifact::remove() {
  if (!file_.empty()) (void)vorlane_model::fs::file_system().unlink(file_);
  file_.clear();
}

}  // namespace vorlane_desktop::core_update_runtime
