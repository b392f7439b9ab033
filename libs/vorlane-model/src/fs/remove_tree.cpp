/*
 * Deletes a file or a whole folder tree, naming each entry relative to an open folder descriptor.
 * remove_tree opens the parent, remove_tree_at tells files from folders, and remove_folder_content
 * calls back into it for each entry, so a folder is emptied before it is unlinked. An entry that
 * is already gone counts as removed.
 */
#include "vorlane_model/fs/remove_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "errno_error.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

namespace {

Result<void> unlink_entry(int folder, const std::filesystem::path& name, int flags) {
  auto removed = file_system().unlink_at(folder, name, flags);
  if (!removed && removed.error() != ENOENT) return errno_failure(removed.error());
  return {};
}

}  // namespace

Result<void> remove_tree_at(int folder, const std::filesystem::path& name) {
  // NOFOLLOW reports a symlink as itself, so the link is unlinked and its target stays.
  auto info = file_system().stat_at(folder, name, AT_SYMLINK_NOFOLLOW);
  if (!info) {
    if (info.error() == ENOENT) return {};
    return errno_failure(info.error());
  }
  if (!S_ISDIR(info->st_mode)) return unlink_entry(folder, name, 0);
  auto inner = file_system().open_at(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
  if (!inner) {
    // Swapped for a link or a file since the stat: remove that name itself.
    if (inner.error() == ELOOP || inner.error() == ENOTDIR) return unlink_entry(folder, name, 0);
    if (inner.error() == ENOENT) return {};
    return errno_failure(inner.error());
  }
  VORLANE_TRY(remove_folder_content(inner->get()));
  return unlink_entry(folder, name, AT_REMOVEDIR);
}

Result<void> remove_folder_content(int folder) {
  auto entries = file_system().list_folder(folder);
  if (!entries) return errno_failure(entries.error());
  for (const auto& entry : *entries) VORLANE_TRY(remove_tree_at(folder, entry.name));
  return {};
}

Result<void> remove_tree(const std::filesystem::path& path) {
  // A trailing slash leaves filename() empty, so "a/b/" becomes "a/b" with the name "b".
  std::filesystem::path target = path.filename().empty() ? path.parent_path() : path;
  std::filesystem::path name = target.filename();
  // An empty path, "/", "." and ".." give no name that could be unlinked from a parent.
  if (name.empty() || name == "." || name == "..") return errno_failure(EINVAL);
  std::filesystem::path parent = target.parent_path();
  // A bare name such as "x" has an empty parent, which open() needs spelled as ".".
  auto folder = file_system().open(parent.empty() ? "." : parent, O_RDONLY | O_DIRECTORY);
  if (!folder) {
    if (folder.error() == ENOENT) return {};
    return errno_failure(folder.error());
  }
  return remove_tree_at(folder->get(), name);
}

}  // namespace vorlane_model::fs
