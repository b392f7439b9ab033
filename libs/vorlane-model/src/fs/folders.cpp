#include "vorlane_model/fs/folders.hpp"

#include <fcntl.h>

#include <cerrno>

#include "errno_error.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/fresh_name.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

namespace {

constexpr mode_t kPrivateMode = 0700;

// The folder is new and empty: when it cannot be made private it is
// removed again rather than left behind half made (a failure to remove it
// is dropped; the first failure is the one reported).
Result<void> make_new_folder_private(const std::filesystem::path& path) {
  auto folder = open_folder_no_follow(path);
  auto changed = folder ? as_result(file_system().fchmod(folder->get(), kPrivateMode))
                        : Result<void>(std::unexpected(folder.error()));
  if (!changed) (void)file_system().rmdir(path);
  return changed;
}

}  // namespace

Result<void> create_private_folder(const std::filesystem::path& path) {
  auto made = file_system().mkdir(path, kPrivateMode);
  if (!made) return errno_failure(made.error());
  return make_new_folder_private(path);
}

Result<std::filesystem::path> create_private_temp_folder(const std::filesystem::path& parent,
                                                         std::string_view prefix) {
  VORLANE_ASSIGN_OR_RETURN(auto folder, create_fresh_folder(parent, prefix, kPrivateMode));
  VORLANE_TRY(make_new_folder_private(folder));
  return folder;
}

Result<void> create_folders(const std::filesystem::path& path, mode_t mode) {
  if (path.empty()) return {};
  auto info = file_system().stat(path);
  if (info) {
    if (S_ISDIR(info->st_mode)) return {};
    return errno_failure(ENOTDIR);
  }
  if (info.error() != ENOENT) return errno_failure(info.error());
  std::filesystem::path parent = path.parent_path();
  if (parent != path) VORLANE_TRY(create_folders(parent, mode));
  auto made = file_system().mkdir(path, mode);
  // Another process may have made it between the test and the call.
  if (!made && made.error() != EEXIST) return errno_failure(made.error());
  return {};
}

Result<UniqueFd> open_folder_no_follow(const std::filesystem::path& path) {
  auto fd = file_system().open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!fd) return errno_failure(fd.error());
  return std::move(*fd);
}

Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& path) {
  auto fd = file_system().open(path, O_RDONLY | O_DIRECTORY);
  if (!fd) return errno_failure(fd.error());
  auto entries = file_system().list_folder(fd->get());
  if (!entries) return errno_failure(entries.error());
  return std::move(*entries);
}

}  // namespace vorlane_model::fs
