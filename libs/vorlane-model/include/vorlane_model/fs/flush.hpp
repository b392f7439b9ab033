#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_model::fs {

// A full flush of an open file to stable storage (fsync, retried when a
// signal interrupts it).
[[nodiscard]] vorlane_model::error::Result<void> full_flush(int fd);

// Opens the file read-only, flushes it and closes it.
[[nodiscard]] vorlane_model::error::Result<void> sync_file(const std::filesystem::path& path);

// Flushes a folder's entries (new names, renames) through an O_DIRECTORY
// descriptor; the folder is closed also when the flush fails.
[[nodiscard]] vorlane_model::error::Result<void> sync_directory(
    const std::filesystem::path& folder);

// One flush of a whole file system, for a writer that makes many new files
// there and would otherwise flush each. Open it on the folder that will hold
// them before the first write: the syncfs at the end reports the write-back
// errors of the file system since then.
//
// One syncfs is as strong as a full flush of every file only where the file
// system's sync writes data and metadata back and flushes the device (ext2,
// ext3, ext4, XFS, Btrfs, F2FS; tmpfs, which keeps nothing on a device
// anyway) and the kernel reports write-back errors through it (Linux 5.8 on).
// Elsewhere (network and FUSE file systems, older kernels) `covers_files` is
// false and the writer flushes file by file.
class FileSystemFlush {
 public:
  [[nodiscard]] static vorlane_model::error::Result<FileSystemFlush> open(
      const std::filesystem::path& folder);

  [[nodiscard]] bool covers_files() const { return covers_files_; }
  // The syncfs; only when `covers_files`.
  [[nodiscard]] vorlane_model::error::Result<void> flush() const;

 private:
  FileSystemFlush(UniqueFd folder, bool covers_files)
      : folder_(std::move(folder)), covers_files_(covers_files) {}

  UniqueFd folder_;
  bool covers_files_;
};

}  // namespace vorlane_model::fs
