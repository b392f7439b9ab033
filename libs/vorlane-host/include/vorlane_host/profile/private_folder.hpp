#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::profile_upgrade {

// Whole copies of a library (backups, staged and preserved profiles) are
// nobody else's to read: the folders that hold them get mode 0700 whatever
// the umask.

// Creates `folder` with mode 0700 when it is missing (its missing ancestors
// with the ordinary mode); an existing folder is kept as it is.
[[nodiscard]] vorlane_model::error::Result<void> ensure_private_folder(
    const std::filesystem::path& folder);

// Sets mode 0700 on an existing folder; a symbolic link is left alone.
[[nodiscard]] vorlane_model::error::Result<void> make_private_folder(
    const std::filesystem::path& folder);

}  // namespace vorlane_host::profile_upgrade
