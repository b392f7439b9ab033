#include "vorlane_desktop/core_updates/artifact_check.hpp"

#include <array>
#include <string>

#include "vorlane_desktop/core_update_runtime/bounded.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"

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

vorlane_model::error::Result<void> check_artifact_file(const std::filesystem::path& file,
                                                       const CoreArtifact& artifact) {
  namespace vfs = vorlane_model::fs;
  VORLANE_ASSIGN_OR_RETURN(const auto fd, vfs::open_read(file));
  vorlane_model::crypto::Sha256 sha256;
  std::array<std::byte, vfs::kChunkSize> buffer{};
  std::uint64_t total = 0;
  for (;;) {
    VORLANE_ASSIGN_OR_RETURN(const auto read, vfs::read_some(fd.get(), buffer));
    if (read == 0) break;
    if (read > artifact.bytes - total)
      return vorlane_model::error::fail(core_update_runtime::oversize_error());
    total += read;
    sha256.update(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer.data()), read));
  }
  const std::string digest = sha256.finish_hex();
  return verify_artifact(artifact, MeasuredArtifact{total, digest});
}

bool cached_artifact(const std::filesystem::path& folder, const CoreArtifact& artifact) {
  return check_artifact_file(artifact_path(folder, artifact), artifact).has_value();
}

std::filesystem::path artifact_path(const std::filesystem::path& folder,
                                    const CoreArtifact& artifact) {
  return folder / (artifact.sha256 + ".archive");
}

}  // namespace vorlane_desktop::core_updates
