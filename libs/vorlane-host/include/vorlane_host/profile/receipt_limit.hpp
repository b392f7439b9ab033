#pragma once

#include <cstddef>
#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::profile_upgrade {

// The most bytes the receipt writer can make for what a backup folder holds,
// the bound by which `backup.json` is read. A receipt grows with its backup
// (a few hundred bytes a file, some 50 MiB for a dictionary with a sound
// pack of 200,000 files), so no constant bound would do.
//
// Counted from the folder, each part at its widest: a fixed part for the
// receipt's own members; per regular file its entry with the Base64 of its
// relative path; per folder an entry with its relative path written as JSON
// escapes throughout (a package reference names two folders); and eight
// bytes per byte of the catalog `library.sqlite` for the module references,
// each of which the catalog holds as the text of a stored job. Links and
// special files count nothing: no receipt lists them.
[[nodiscard]] vorlane_model::error::Result<std::size_t> receipt_size_limit(
    const std::filesystem::path& folder);

}  // namespace vorlane_host::profile_upgrade
