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

// The artefact file at `file` read through once, never whole in memory: a
// file larger than the artefact's bytes is core_file_oversize "Файл Core
// превышает разрешённый размер" before it is read, any other gets
// verify_artifact on its size and SHA-256. A missing or unreadable file is
// its file-system error.
[[nodiscard]] vorlane_model::error::Result<void> check_artifact_file(
    const std::filesystem::path& file, const CoreArtifact& artifact);

// Whether the recovery folder `folder` already keeps a copy of the artefact
// that passes check_artifact_file; any failure is only "no".
[[nodiscard]] bool cached_artifact(const std::filesystem::path& folder,
                                   const CoreArtifact& artifact);

// Where a verified copy is kept: "{folder}/{sha256}.archive".
[[nodiscard]] std::filesystem::path artifact_path(const std::filesystem::path& folder,
                                                  const CoreArtifact& artifact);

}  // namespace vorlane_desktop::core_updates
