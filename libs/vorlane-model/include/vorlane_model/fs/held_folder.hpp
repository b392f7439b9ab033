#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_model::fs {

// A real folder opened once by its name, then known by its descriptor, its
// device and its inode. Whoever else can write beside it may swap the name
// for a link or another folder meanwhile: reading through the descriptor
// still reads the folder that was opened, and `still_named` tells whether
// the name leads to it.
struct HeldFolder {
  UniqueFd fd;
  dev_t device = 0;
  ino_t inode = 0;
};

// Opens `path` as a folder without following a final link. A link, a name
// that is no folder and a missing name fail with `not_a_folder`; other
// failures are the file conversions.
[[nodiscard]] vorlane_model::error::Result<HeldFolder> hold_folder(
    const std::filesystem::path& path, const vorlane_model::error::AppError& not_a_folder);

// The names in the held folder, read through its descriptor.
[[nodiscard]] vorlane_model::error::Result<std::vector<FolderEntry>> list_held_folder(
    const HeldFolder& folder);

// Whether `path`, looked at without following a final link, is the held
// folder itself: a folder of the same device and inode. A name that is gone
// answers false; other failures are the file conversions.
[[nodiscard]] vorlane_model::error::Result<bool> still_named(const std::filesystem::path& path,
                                                             const HeldFolder& folder);

}  // namespace vorlane_model::fs
