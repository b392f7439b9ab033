#include "vorlane_desktop/core_updates/artifact_check.hpp"

#include <string>

namespace vorlane_desktop::core_updates {

bool artifact_matches(const CoreArtifact& artifact, const MeasuredArtifact& measured) {
  return measured.bytes == artifact.bytes && measured.sha256 == artifact.sha256;
}

vorlane_model::error::Result<void> verify_artifact(const CoreArtifact& artifact,
                                                   const MeasuredArtifact& measured) {
  if (artifact_matches(artifact, measured)) return {};
  return vorlane_model::error::fail("core_artifact_mismatch",
                                    "Размер или SHA-256 Core не совпадает с descriptor");
}

std::filesystem::path artifact_path(const std::filesystem::path& folder,
                                    const CoreArtifact& artifact) {
  return folder / (artifact.sha256 + ".archive");
}

}  // namespace vorlane_desktop::core_updates
