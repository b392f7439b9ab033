#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "vorlane_desktop/core_updates/core_release_descriptor.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::core_updates {

// What was measured of an artefact while it streamed into its file; the
// artefact itself is never held in memory.
struct MeasuredArtifact {
  std::uint64_t bytes = 0;
  std::string_view sha256;  // 64 lower-case hexadecimal digits
};

// The size and the SHA-256 text equal the descriptor's, byte for byte.
[[nodiscard]] bool artifact_matches(const CoreArtifact& artifact, const MeasuredArtifact& measured);

// artifact_matches, else core_artifact_mismatch "Размер или SHA-256 Core не
// совпадает с descriptor".
[[nodiscard]] vorlane_model::error::Result<void> verify_artifact(const CoreArtifact& artifact,
                                                                 const MeasuredArtifact& measured);

// Where a verified copy is kept: "{folder}/{sha256}.archive".
[[nodiscard]] std::filesystem::path artifact_path(const std::filesystem::path& folder,
                                                  const CoreArtifact& artifact);

}  // namespace vorlane_desktop::core_updates
