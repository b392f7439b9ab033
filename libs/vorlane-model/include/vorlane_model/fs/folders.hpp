#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_model::fs {

// Creates a new folder readable only by its owner: mode 0700 whatever the
// process's umask (set with fchmod on the opened folder, so a name swapped
// in meanwhile is not the one changed). Fails when anything exists there.
[[nodiscard]] vorlane_model::error::Result<void> create_private_folder(
    const std::filesystem::path& path);

// A new private folder (as `create_private_folder`) named `prefix` plus six
// random letters and digits inside `parent`; a name already taken is drawn
// again. Answers its path.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> create_private_temp_folder(
    const std::filesystem::path& parent, std::string_view prefix);

// Creates the folder and every missing ancestor with `mode` (before the
// umask). An existing folder is fine; an existing file in the way fails.
[[nodiscard]] vorlane_model::error::Result<void> create_folders(const std::filesystem::path& path,
                                                                mode_t mode = 0777);

// Opens a folder for listing or for calls relative to it, refusing a final
// symbolic link.
[[nodiscard]] vorlane_model::error::Result<UniqueFd> open_folder_no_follow(
    const std::filesystem::path& path);

// The names of a folder, in the order the listing gives them. The final
// name may be a link to a folder (a user may keep a profile behind one).
[[nodiscard]] vorlane_model::error::Result<std::vector<FolderEntry>> list_folder(
    const std::filesystem::path& path);

}  // namespace vorlane_model::fs
