/*
 * Decides whether a file or a finished download is the artefact a descriptor names, by byte count
 * and SHA-256. Downloads bring figures measured while streaming; files on disk are measured here.
 */
#include "vorlane_desktop/core_updates/artifact_check.hpp"

#include <string>

#include "vorlane_desktop/core_update_runtime/bounded.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_desktop::core_updates {

bool artifact_matches(const CoreArtifact& artifact, const MeasuredArtifact& measured) {
  // The digests are compared as text, so both must use the same letter case.
  return measured.bytes == artifact.bytes && measured.sha256 == artifact.sha256;
}

vorlane_model::error::Result<void> verify_artifact(const CoreArtifact& artifact,
                                                   const MeasuredArtifact& measured) {
  if (artifact_matches(artifact, measured)) return {};
  return vorlane_model::error::fail("core_artifact_mismatch",
                                    "Размер или SHA-256 Core не совпадает с descriptor");
}

// Refused by its size before any byte is read; a file that grows while it
// is read no longer matches its digest.
vorlane_model::error::Result<void> check_artifact_file(const std::filesystem::path& file,
                                                       const CoreArtifact& artifact) {
  namespace vfs = vorlane_model::fs;
  VORLANE_ASSIGN_OR_RETURN(const auto fd, vfs::open_read(file));
  // Size and digest come from one open descriptor, so a file put at the path meanwhile cannot mix
  // its figures in.
  VORLANE_ASSIGN_OR_RETURN(const std::uint64_t size, vfs::file_size(fd.get()));
  // For 1000 declared bytes, a file of 1001 is refused unread; one of 999 is hashed and then fails
  // on its size.
  if (size > artifact.bytes)
    return vorlane_model::error::fail(core_update_runtime::oversize_error());
  VORLANE_ASSIGN_OR_RETURN(const std::string digest, vfs::fd_sha256(fd.get()));
  return verify_artifact(artifact, MeasuredArtifact{size, digest});
}

bool cached_artifact(const std::filesystem::path& folder, const CoreArtifact& artifact) {
  // A missing, unreadable or differing file all give false. Each call hashes the file in full.
  return check_artifact_file(artifact_path(folder, artifact), artifact).has_value();
}

std::filesystem::path artifact_path(const std::filesystem::path& folder,
                                    const CoreArtifact& artifact) {
  return folder / (artifact.sha256 + ".archive");
}

}  // namespace vorlane_desktop::core_updates
