#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_host::profile_upgrade {

// Creates `folder` with mode 0700 whatever the umask when it is missing (its
// missing ancestors with the ordinary mode); an existing folder is kept as
// it is. Backup roots hold whole copies of a library, so they are nobody
// else's to read.
[[nodiscard]] vorlane_model::error::Result<void> ensure_private_folder(
    vorlane_model::fs::FileSystem& files, const std::filesystem::path& folder);

}  // namespace vorlane_host::profile_upgrade
