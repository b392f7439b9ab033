/*
 * Forces written data to disk for one file, one folder or a whole file system. The whole-system
 * variant holds a folder open and records, when opened, whether its flush can be relied on to
 * cover everything and report failures.
 */
#include "vorlane_model/fs/flush.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/utsname.h>

#include <cstdio>

#include "errno_error.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

Result<void> full_flush(int fd) {
  auto flushed = file_system().fsync(fd);
  if (!flushed) return errno_failure(flushed.error());
  return {};
}

Result<void> sync_file(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, open_read(path));
  return full_flush(fd.get());
}

namespace {

// Only the listed file systems count as covered; an unlisted type gets the cautious answer.
bool syncfs_writes_everything_back(long type) {
  switch (type) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// Before Linux 5.8 syncfs answered 0 even when write-back had failed.
bool syncfs_reports_errors() {
  // Worked out once per process, since the running kernel does not change. A release such as
  // "5.15.0-generic" gives 5 and 15, so the answer is true; "5.4" gives false, and so does text
  // that cannot be parsed.
  static const bool reports = [] {
    utsname names{};
    int major = 0, minor = 0;
    if (::uname(&names) != 0 || std::sscanf(names.release, "%d.%d", &major, &minor) != 2)
      return false;
    return major > 5 || (major == 5 && minor >= 8);
  }();
  return reports;
}

}  // namespace

Result<FileSystemFlush> FileSystemFlush::open(const std::filesystem::path& folder) {
  auto fd = file_system().open(folder, O_RDONLY | O_DIRECTORY);
  if (!fd) return errno_failure(fd.error());
  auto info = file_system().fstatfs(fd->get());
  if (!info) return errno_failure(info.error());
  // Both conditions are needed: a full write-back is of little use if its failure goes unreported.
  const bool covers =
      syncfs_reports_errors() && syncfs_writes_everything_back(static_cast<long>(info->f_type));
  return FileSystemFlush(std::move(*fd), covers);
}

Result<void> FileSystemFlush::flush() const {
  auto flushed = file_system().syncfs(folder_.get());
  if (!flushed) return errno_failure(flushed.error());
  return {};
}

// Flushing the folder makes a new or renamed entry in it last through a crash; flushing the file
// alone need not.
Result<void> sync_directory(const std::filesystem::path& folder) {
  auto fd = file_system().open(folder, O_RDONLY | O_DIRECTORY);
  if (!fd) return errno_failure(fd.error());
  return full_flush(fd->get());
}

}  // namespace vorlane_model::fs
