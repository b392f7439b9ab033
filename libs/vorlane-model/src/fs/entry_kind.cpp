/*
 * Finds out what kind of thing a path names and answers simple questions on top of that. The kind
 * queries share one lookup that examines a final symbolic link itself instead of following it.
 * Other failures come back as errno errors, while an absent entry is an ordinary answer.
 */
#include "vorlane_model/fs/entry_kind.hpp"

#include <fcntl.h>

#include <cerrno>

#include "errno_error.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISLNK(mode)) return EntryKind::symbolic_link;
  return EntryKind::other;
}

Result<EntryKind> entry_kind_at(int folder, const std::filesystem::path& name) {
  auto info = file_system().stat_at(folder, name, AT_SYMLINK_NOFOLLOW);
  if (info) return kind_of_mode(info->st_mode);
  // ENOTDIR means that something earlier in the path is not a folder, so nothing can exist under
  // that name. It is reported as missing, like ENOENT, and not as a failure.
  if (info.error() == ENOENT || info.error() == ENOTDIR) return EntryKind::missing;
  return errno_failure(info.error());
}

Result<EntryKind> entry_kind(const std::filesystem::path& path) {
  return entry_kind_at(AT_FDCWD, path);
}

// A link whose target is gone still counts as existing.
Result<bool> entry_exists(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto kind, entry_kind(path));
  return kind != EntryKind::missing;
}

Result<bool> is_regular_entry(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto kind, entry_kind(path));
  return kind == EntryKind::regular;
}

Result<bool> is_symbolic_link(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto kind, entry_kind(path));
  return kind == EntryKind::symbolic_link;
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  auto resolved = file_system().real_path(path);
  if (!resolved) return errno_failure(resolved.error());
  return std::move(*resolved);
}

Result<std::uint64_t> file_size(int fd) {
  auto info = file_system().fstat(fd);
  if (!info) return errno_failure(info.error());
  return static_cast<std::uint64_t>(info->st_size);
}

}  // namespace vorlane_model::fs
