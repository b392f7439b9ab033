#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/fs/sys_result.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_model::fs {

// The kinds of call, for counting and for failing the N-th call of a kind.
enum class FsCall {
  open,
  read,
  write,
  fsync,
  stat,
  rename,
  link,
  unlink,
  mkdir,
  chmod,
  list,
  free_space,
  lock,
  resolve,
  syncfs,
  symlink,
  read_link
};

[[nodiscard]] std::string_view fs_call_name(FsCall call);

enum class RenameMode { replacing, exclusive };

// One name of a folder listing ("." and ".." left out); `type` is the
// listing's DT_* value, DT_UNKNOWN where the file system does not say.
struct FolderEntry {
  std::string name;
  unsigned char type = 0;

  friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// Every reach of the libraries into the file system goes through this
// interface, so that a test can fail any call or stop the process at a named
// step. Relative forms take an open folder descriptor (AT_FDCWD for the
// working folder) so a walk can stay inside a folder it has opened without
// following links. Interrupted calls (EINTR) are retried inside; every other
// failure comes back as its errno. Implementations are safe to call from
// several threads at once.
class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  virtual ~FileSystem() = default;

  [[nodiscard]] virtual SysResult<UniqueFd> open_at(int folder, const std::filesystem::path& path,
                                                    int flags, mode_t mode) = 0;
  // One read or write call; short counts are the caller's to loop over.
  [[nodiscard]] virtual SysResult<std::size_t> read(int fd, std::span<std::byte> buffer) = 0;
  [[nodiscard]] virtual SysResult<std::size_t> pread(int fd, std::span<std::byte> buffer,
                                                     std::uint64_t offset) = 0;
  [[nodiscard]] virtual SysResult<std::size_t> write(int fd, std::span<const std::byte> bytes) = 0;
  // A second descriptor of the same open file (close-on-exec): both share
  // one file offset.
  [[nodiscard]] virtual SysResult<UniqueFd> duplicate(int fd) = 0;
  // Moves the file offset to `offset` bytes from the start.
  [[nodiscard]] virtual SysResult<void> seek(int fd, std::uint64_t offset) = 0;
  // The full flush to the storage device.
  [[nodiscard]] virtual SysResult<void> fsync(int fd) = 0;
  // syncfs(2): writes back everything of the file system that holds `fd`,
  // data and metadata, and flushes the device; from Linux 5.8 on it reports
  // the write-back errors of that file system since `fd` was opened.
  [[nodiscard]] virtual SysResult<void> syncfs(int fd) = 0;
  // statfs(2) of the file system that holds `fd`.
  [[nodiscard]] virtual SysResult<struct statfs> fstatfs(int fd) = 0;
  [[nodiscard]] virtual SysResult<struct stat> fstat(int fd) = 0;
  // `flags` as fstatat's: AT_SYMLINK_NOFOLLOW for lstat.
  [[nodiscard]] virtual SysResult<struct stat> stat_at(int folder,
                                                       const std::filesystem::path& path,
                                                       int flags) = 0;
  [[nodiscard]] virtual SysResult<void> rename_at(int from_folder,
                                                  const std::filesystem::path& from, int to_folder,
                                                  const std::filesystem::path& to,
                                                  RenameMode mode) = 0;
  [[nodiscard]] virtual SysResult<void> link_at(int from_folder, const std::filesystem::path& from,
                                                int to_folder, const std::filesystem::path& to) = 0;
  // symlinkat(2): a new symbolic link `path` (inside `folder`) whose text is
  // `target`; an existing name fails with EEXIST.
  [[nodiscard]] virtual SysResult<void> symlink_at(const std::filesystem::path& target, int folder,
                                                   const std::filesystem::path& path) = 0;
  // readlinkat(2): the text of the symbolic link `path`, whatever its length.
  [[nodiscard]] virtual SysResult<std::filesystem::path> read_link_at(
      int folder, const std::filesystem::path& path) = 0;
  // `flags` as unlinkat's: AT_REMOVEDIR removes an empty folder.
  [[nodiscard]] virtual SysResult<void> unlink_at(int folder, const std::filesystem::path& path,
                                                  int flags) = 0;
  [[nodiscard]] virtual SysResult<void> mkdir_at(int folder, const std::filesystem::path& path,
                                                 mode_t mode) = 0;
  [[nodiscard]] virtual SysResult<void> fchmod(int fd, mode_t mode) = 0;
  // The names of an open folder, read from its start; the descriptor stays
  // the caller's.
  [[nodiscard]] virtual SysResult<std::vector<FolderEntry>> list_folder(int folder) = 0;
  // Bytes an unprivileged writer may still use on the path's file system.
  [[nodiscard]] virtual SysResult<std::uint64_t> free_space(const std::filesystem::path& path) = 0;
  // getcwd(3): the process's working folder.
  [[nodiscard]] virtual SysResult<std::filesystem::path> current_folder() = 0;
  // flock(2): LOCK_SH, LOCK_EX, LOCK_UN, with LOCK_NB where wanted.
  [[nodiscard]] virtual SysResult<void> flock(int fd, int operation) = 0;
  // realpath(3): the absolute name with every link and dot segment resolved.
  [[nodiscard]] virtual SysResult<std::filesystem::path> real_path(
      const std::filesystem::path& path) = 0;
  // A named point of a multi-step operation. Production does nothing here; a
  // test implementation may record it or end the process, to show what a
  // crash at that point leaves behind.
  virtual void step(std::string_view name) = 0;

  [[nodiscard]] SysResult<UniqueFd> open(const std::filesystem::path& path, int flags,
                                         mode_t mode = 0) {
    return open_at(AT_FDCWD, path, flags, mode);
  }
  [[nodiscard]] SysResult<struct stat> stat(const std::filesystem::path& path) {
    return stat_at(AT_FDCWD, path, 0);
  }
  [[nodiscard]] SysResult<struct stat> lstat(const std::filesystem::path& path) {
    return stat_at(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW);
  }
  [[nodiscard]] SysResult<void> rename(const std::filesystem::path& from,
                                       const std::filesystem::path& to, RenameMode mode) {
    return rename_at(AT_FDCWD, from, AT_FDCWD, to, mode);
  }
  [[nodiscard]] SysResult<void> link(const std::filesystem::path& from,
                                     const std::filesystem::path& to) {
    return link_at(AT_FDCWD, from, AT_FDCWD, to);
  }
  [[nodiscard]] SysResult<void> unlink(const std::filesystem::path& path) {
    return unlink_at(AT_FDCWD, path, 0);
  }
  [[nodiscard]] SysResult<void> rmdir(const std::filesystem::path& path) {
    return unlink_at(AT_FDCWD, path, AT_REMOVEDIR);
  }
  [[nodiscard]] SysResult<void> mkdir(const std::filesystem::path& path, mode_t mode) {
    return mkdir_at(AT_FDCWD, path, mode);
  }
};

// The one production implementation: the POSIX calls of Linux.
[[nodiscard]] FileSystem& posix_file_system();

// The installed implementation, through which every helper of this
// namespace goes; `posix_file_system()` unless a guard below installed
// another.
[[nodiscard]] FileSystem& file_system();

// Shorthand for `file_system().step(name)`.
void step(std::string_view name);

// Installs another implementation for its lifetime and puts back the one it
// replaced on destruction. Meant for tests: swapping is not synchronised
// with calls in flight, so install before starting threads that touch files
// and destroy after they have stopped. The installed object must outlive the
// guard.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& replacement);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace vorlane_model::fs
