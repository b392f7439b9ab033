#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::fs {

// Removes a file, link or folder with everything below it. Symbolic links
// are removed themselves and never followed, and the walk goes through
// descriptors of the folders it opened (O_NOFOLLOW | O_DIRECTORY), so a link
// swapped in during the walk cannot lead it outside the tree. A name that
// does not exist is already removed: success.
[[nodiscard]] vorlane_model::error::Result<void> remove_tree(const std::filesystem::path& path);

// The same for `name` (one component) inside an open folder.
[[nodiscard]] vorlane_model::error::Result<void> remove_tree_at(int folder,
                                                                const std::filesystem::path& name);

// Everything inside an open folder, the folder itself kept: for a caller
// that checked the folder through this descriptor and must not reach it by
// its name again, which may meanwhile lead elsewhere.
[[nodiscard]] vorlane_model::error::Result<void> remove_folder_content(int folder);

}  // namespace vorlane_model::fs
