#include "engine_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "vorlane_model/fs/unique_fd.hpp"
#include "vorlane_model/id/uuid.hpp"

namespace vorlane_host::files {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_model::fs::UniqueFd;

namespace {

std::unexpected<AppError> errno_failure(int error_number = errno) {
  return std::unexpected(AppError::from_errno(error_number));
}

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISLNK(mode)) return EntryKind::symlink;
  return EntryKind::other;
}

Result<void> remove_at(int parent, const char* name);

// Empties the folder open as `folder`, entry by entry.
Result<void> empty_folder(int folder) {
  int listing_fd = ::dup(folder);
  if (listing_fd < 0) return errno_failure();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing_fd), ::closedir);
  if (!dir) {
    ::close(listing_fd);
    return errno_failure();
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  for (const auto& name : names) {
    auto removed = remove_at(folder, name.c_str());
    if (!removed) return removed;
  }
  return {};
}

Result<void> remove_at(int parent, const char* name) {
  struct stat status {};
  if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Result<void>() : errno_failure();
  if (!S_ISDIR(status.st_mode)) {
    if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT) return errno_failure();
    return {};
  }
  UniqueFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return errno == ENOENT ? Result<void>() : errno_failure();
  auto emptied = empty_folder(folder.get());
  if (!emptied) return emptied;
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno_failure();
  return {};
}

}  // namespace

Result<EntryKind> kind_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    return errno == ENOENT || errno == ENOTDIR ? Result<EntryKind>(EntryKind::missing)
                                               : errno_failure();
  return kind_of_mode(status.st_mode);
}

Result<std::uint64_t> regular_size(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return errno_failure();
  return static_cast<std::uint64_t>(status.st_size);
}

Result<std::vector<DirEntry>> list(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno_failure();
  int listing_fd = ::dup(fd.get());
  if (listing_fd < 0) return errno_failure();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing_fd), ::closedir);
  if (!dir) {
    ::close(listing_fd);
    return errno_failure();
  }
  std::vector<DirEntry> entries;
  errno = 0;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    if (::fstatat(fd.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return errno_failure();
    }
    entries.push_back({std::string(name), kind_of_mode(status.st_mode)});
  }
  if (errno != 0) return errno_failure();
  return entries;
}

Result<void> create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(AppError(error));
  return {};
}

Result<void> create_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0777) != 0) return errno_failure();
  return {};
}

Result<void> remove_empty_folder(const std::filesystem::path& folder) {
  if (::rmdir(folder.c_str()) != 0) return errno_failure();
  return {};
}

Result<void> remove_tree(const std::filesystem::path& path) {
  const auto parent = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) return errno == ENOENT ? Result<void>() : errno_failure();
  return remove_at(parent_fd.get(), path.filename().c_str());
}

Result<std::filesystem::path> canonical(const std::filesystem::path& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  if (error) return std::unexpected(AppError(error));
  return resolved;
}

Result<std::filesystem::path> create_temp_folder(const std::filesystem::path& parent,
                                                 std::string_view prefix) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto bytes = vorlane_model::id::Uuid::new_v4().bytes();
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) name += kAlphabet[bytes[i] % kAlphabet.size()];
    auto folder = parent / name;
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST) return errno_failure();
  }
  return errno_failure(EEXIST);
}

}  // namespace vorlane_host::files
