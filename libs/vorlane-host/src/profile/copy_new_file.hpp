#pragma once

#include <cstdint>
#include <filesystem>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_host::profile_upgrade {

struct CopiedFile {
  vorlane_model::fs::UniqueFd fd;  // the copy, still open for writing
  std::uint64_t bytes = 0;
};

// Copies a regular file into a new `destination` (content and the source's
// permission bits, whatever the umask), feeding `digest` when one is given.
// A link or special file is refused with `profile_backup_invalid`. Nothing
// is flushed.
[[nodiscard]] vorlane_model::error::Result<CopiedFile> copy_new_file(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    vorlane_model::crypto::Sha256* digest);

}  // namespace vorlane_host::profile_upgrade
