/*
 * Opens a folder and remembers its device and inode, so that later code can list that very folder
 * and check whether a path still leads to it. Listing uses the descriptor and so keeps working
 * after a rename.
 */
#include "vorlane_model/fs/held_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "errno_error.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

Result<HeldFolder> hold_folder(const std::filesystem::path& path,
                               const vorlane_model::error::AppError& not_a_folder) {
  auto fd = file_system().open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (!fd) {
    // A link, a non-folder and an absent path all become the caller's error; other failures keep
    // their errno.
    if (fd.error() == ELOOP || fd.error() == ENOTDIR || fd.error() == ENOENT) {
      return vorlane_model::error::fail(not_a_folder);
    }
    return errno_failure(fd.error());
  }
  auto info = file_system().fstat(fd->get());
  if (!info) return errno_failure(info.error());
  if (!S_ISDIR(info->st_mode)) return vorlane_model::error::fail(not_a_folder);
  return HeldFolder{std::move(*fd), info->st_dev, info->st_ino};
}

Result<std::vector<FolderEntry>> list_held_folder(const HeldFolder& folder) {
  auto entries = file_system().list_folder(folder.fd.get());
  if (!entries) return errno_failure(entries.error());
  return std::move(*entries);
}

Result<bool> still_named(const std::filesystem::path& path, const HeldFolder& folder) {
  auto info = file_system().lstat(path);
  if (!info) {
    if (info.error() == ENOENT || info.error() == ENOTDIR) return false;
    return errno_failure(info.error());
  }
  // Device and inode together identify a folder. While the descriptor is held the inode number
  // cannot be reused, so a match means the same folder.
  return S_ISDIR(info->st_mode) && info->st_dev == folder.device && info->st_ino == folder.inode;
}

}  // namespace vorlane_model::fs
