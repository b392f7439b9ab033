#include "vorlane_host/profile/receipt_limit.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

namespace stdfs = std::filesystem;
using vorlane_model::error::Result;

namespace {

// The receipt's id, time, version and schema members, its brackets and the
// members of the three lists.
constexpr std::size_t kFixedBytes = 64 * 1024;
// An entry of `files` without its path's Base64: the members on their
// indented lines, the widest byte count and the digest.
constexpr std::size_t kFileEntryBytes = 512;
// An entry of `packages` without its names.
constexpr std::size_t kFolderEntryBytes = 256;
// The widest JSON form of one byte of a name ("\u0001").
constexpr std::size_t kEscapedByte = 6;
// A module reference written indented, with its strings escaped, against
// the same reference inside a stored job's text.
constexpr std::size_t kModuleBytesPerCatalogByte = 8;

std::size_t add(std::size_t total, std::size_t more) {
  return more > std::numeric_limits<std::size_t>::max() - total
             ? std::numeric_limits<std::size_t>::max()
             : total + more;
}

std::size_t base64_size(std::size_t bytes) {
  return (bytes / 3 + (bytes % 3 != 0 ? 1 : 0)) * 4;
}

Result<unsigned char> entry_type(const stdfs::path& path, unsigned char listed) {
  if (listed != DT_UNKNOWN) return listed;
  VORLANE_ASSIGN_OR_RETURN(auto info, vfs::as_result(vfs::file_system().lstat(path)));
  if (S_ISREG(info.st_mode)) return static_cast<unsigned char>(DT_REG);
  if (S_ISDIR(info.st_mode)) return static_cast<unsigned char>(DT_DIR);
  return static_cast<unsigned char>(DT_UNKNOWN);
}

// `prefix`: the length of the folder's path relative to the backup folder,
// with its final separator.
Result<std::size_t> entries_limit(const stdfs::path& folder, std::size_t prefix) {
  VORLANE_ASSIGN_OR_RETURN(auto entries, vfs::list_folder(folder));
  std::size_t total = 0;
  for (const auto& entry : entries) {
    const std::size_t relative = prefix + entry.name.size();
    VORLANE_ASSIGN_OR_RETURN(unsigned char type, entry_type(folder / entry.name, entry.type));
    if (type == DT_REG) {
      total = add(total, kFileEntryBytes + base64_size(relative));
    } else if (type == DT_DIR) {
      total = add(total, kFolderEntryBytes + kEscapedByte * relative);
      VORLANE_ASSIGN_OR_RETURN(std::size_t below, entries_limit(folder / entry.name, relative + 1));
      total = add(total, below);
    }
  }
  return total;
}

Result<std::size_t> modules_limit(const stdfs::path& catalog) {
  auto info = vfs::file_system().lstat(catalog);
  if (!info && (info.error() == ENOENT || info.error() == ENOTDIR)) return 0;
  VORLANE_TRY(vfs::as_result(info));
  if (!S_ISREG(info->st_mode)) return 0;
  const auto bytes = static_cast<std::size_t>(info->st_size);
  if (bytes > std::numeric_limits<std::size_t>::max() / kModuleBytesPerCatalogByte)
    return std::numeric_limits<std::size_t>::max();
  return bytes * kModuleBytesPerCatalogByte;
}

}  // namespace

Result<std::size_t> receipt_size_limit(const stdfs::path& folder) {
  VORLANE_ASSIGN_OR_RETURN(std::size_t entries, entries_limit(folder, 0));
  VORLANE_ASSIGN_OR_RETURN(std::size_t modules, modules_limit(folder / "library.sqlite"));
  return add(add(kFixedBytes, entries), modules);
}

}  // namespace vorlane_host::profile_upgrade
