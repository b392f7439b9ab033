/*
 * Implements the file system interface with Linux and POSIX calls. Methods return either a value
 * or the plain errno number, leaving callers to turn it into the shared error type. Paths are
 * checked for embedded NULs before they reach the C interface, and calls that a signal may
 * interrupt go through a retry helper. Reads and writes pass on short counts, so looping is the
 * caller's job. One shared instance serves the whole process.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_model::fs {

namespace {

// A path holding a NUL would be cut short by the C interface and name
// another file; refuse it before any call.
bool has_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

// Runs a call returning -1 on failure, again while a signal interrupts it.
template <class Call>
auto retrying(Call call) {
  while (true) {
    auto outcome = call();
    // errno has meaning only after a failure, so it is looked at only when the outcome is
    // negative.
    if (outcome >= 0 || errno != EINTR) return outcome;
  }
}

// Must get the outcome straight from the call, since any other call in between could overwrite
// errno.
SysResult<void> done_or_errno(int outcome) {
  if (outcome != 0) return std::unexpected(errno);
  return {};
}

std::unexpected<int> invalid_path() {
  return std::unexpected(EINVAL);
}

// Closes the stream on every way out of a listing, including early returns and exceptions. Copying
// is disabled because two owners would close it twice.
class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : dir_(dir) {}
  ~DirCloser() { ::closedir(dir_); }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;

 private:
  DIR* dir_;
};

class PosixFileSystem final : public FileSystem {
 public:
  SysResult<UniqueFd> open_at(int folder, const std::filesystem::path& path, int flags,
                              mode_t mode) override {
    if (has_nul(path)) return invalid_path();
    // O_CLOEXEC is added whatever the caller passes, so descriptors do not leak into programs
    // started by exec. The mode matters only when the flags can create a file.
    int fd = retrying([&] { return ::openat(folder, path.c_str(), flags | O_CLOEXEC, mode); });
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
  }

  SysResult<std::size_t> read(int fd, std::span<std::byte> buffer) override {
    ssize_t got = retrying([&] { return ::read(fd, buffer.data(), buffer.size()); });
    if (got < 0) return std::unexpected(errno);
    return static_cast<std::size_t>(got);
  }

  SysResult<UniqueFd> duplicate(int fd) override {
    // The copy gets the lowest free number and shares its file offset with the original, so a seek
    // on one moves the other.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::unexpected(errno);
    return UniqueFd(copy);
  }

  SysResult<void> seek(int fd, std::uint64_t offset) override {
    // off_t is signed, so a larger offset would not survive the cast.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
      return std::unexpected(EINVAL);
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(errno);
    return {};
  }

  SysResult<std::size_t> pread(int fd, std::span<std::byte> buffer, std::uint64_t offset) override {
    ssize_t got = retrying(
        [&] { return ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset)); });
    if (got < 0) return std::unexpected(errno);
    return static_cast<std::size_t>(got);
  }

  // May take fewer bytes than offered; write_all loops over the rest.
  SysResult<std::size_t> write(int fd, std::span<const std::byte> bytes) override {
    ssize_t written = retrying([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return std::unexpected(errno);
    return static_cast<std::size_t>(written);
  }

  SysResult<void> fsync(int fd) override {
    return done_or_errno(retrying([&] { return ::fsync(fd); }));
  }

  SysResult<void> syncfs(int fd) override {
    return done_or_errno(retrying([&] { return ::syncfs(fd); }));
  }

  SysResult<struct statfs> fstatfs(int fd) override {
    struct statfs info {};
    if (retrying([&] { return ::fstatfs(fd, &info); }) != 0) return std::unexpected(errno);
    return info;
  }

  SysResult<struct stat> fstat(int fd) override {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(errno);
    return info;
  }

  SysResult<struct stat> stat_at(int folder, const std::filesystem::path& path,
                                 int flags) override {
    if (has_nul(path)) return invalid_path();
    struct stat info {};
    if (::fstatat(folder, path.c_str(), &info, flags) != 0) return std::unexpected(errno);
    return info;
  }

  SysResult<void> rename_at(int from_folder, const std::filesystem::path& from, int to_folder,
                            const std::filesystem::path& to, RenameMode mode) override {
    if (has_nul(from) || has_nul(to)) return invalid_path();
    // RENAME_NOREPLACE has the kernel refuse with EEXIST when the target exists, with no gap
    // between check and rename. Without it an existing file is replaced.
    unsigned int flags = mode == RenameMode::exclusive ? RENAME_NOREPLACE : 0;
    return done_or_errno(::renameat2(from_folder, from.c_str(), to_folder, to.c_str(), flags));
  }

  SysResult<void> link_at(int from_folder, const std::filesystem::path& from, int to_folder,
                          const std::filesystem::path& to) override {
    if (has_nul(from) || has_nul(to)) return invalid_path();
    // With flags of 0 a final symbolic link is not followed: the new name refers to the link
    // itself.
    return done_or_errno(::linkat(from_folder, from.c_str(), to_folder, to.c_str(), 0));
  }

  // The target is stored as text and not looked up, so it may name something that does not exist.
  SysResult<void> symlink_at(const std::filesystem::path& target, int folder,
                             const std::filesystem::path& path) override {
    if (has_nul(target) || has_nul(path)) return invalid_path();
    return done_or_errno(::symlinkat(target.c_str(), folder, path.c_str()));
  }

  SysResult<std::filesystem::path> read_link_at(int folder,
                                                const std::filesystem::path& path) override;

  // With AT_REMOVEDIR in the flags this removes an empty folder; without it, a folder is refused.
  SysResult<void> unlink_at(int folder, const std::filesystem::path& path, int flags) override {
    if (has_nul(path)) return invalid_path();
    return done_or_errno(::unlinkat(folder, path.c_str(), flags));
  }

  SysResult<void> mkdir_at(int folder, const std::filesystem::path& path, mode_t mode) override {
    if (has_nul(path)) return invalid_path();
    return done_or_errno(::mkdirat(folder, path.c_str(), mode));
  }

  // Unlike the mode given to mkdir or open, this one is not reduced by the umask.
  SysResult<void> fchmod(int fd, mode_t mode) override { return done_or_errno(::fchmod(fd, mode)); }

  SysResult<std::vector<FolderEntry>> list_folder(int folder) override;

  SysResult<std::uint64_t> free_space(const std::filesystem::path& path) override {
    if (has_nul(path)) return invalid_path();
    struct statvfs info {};
    if (retrying([&] { return ::statvfs(path.c_str(), &info); }) != 0)
      return std::unexpected(errno);
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000. Widening first keeps the product in 64 bits.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  }

  SysResult<std::filesystem::path> current_folder() override {
    // Given a null buffer, getcwd allocates one of the needed size with malloc, hence the free as
    // deleter.
    std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    if (!folder) return std::unexpected(errno);
    return std::filesystem::path(folder.get());
  }

  SysResult<void> flock(int fd, int operation) override {
    // A blocking lock request that a signal interrupts goes back to waiting instead of failing.
    return done_or_errno(retrying([&] { return ::flock(fd, operation); }));
  }

  SysResult<std::filesystem::path> real_path(const std::filesystem::path& path) override {
    if (has_nul(path)) return invalid_path();
    // realpath follows every link and needs the whole path to exist. Its null argument makes it
    // allocate the result, which free releases.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::unexpected(errno);
    return std::filesystem::path(resolved.get());
  }

  // Steps are mere markers here; a replacement may give them an effect.
  void step(std::string_view) override {}
};

SysResult<std::filesystem::path> PosixFileSystem::read_link_at(int folder,
                                                               const std::filesystem::path& path) {
  if (has_nul(path)) return invalid_path();
  // A link's text has no length limit of its own: grow the buffer until the
  // answer is shorter than it.
  std::string text(256, '\0');
  while (true) {
    // readlinkat cuts long text off silently and adds no NUL. A count equal to the buffer size is
    // therefore ambiguous: a link of exactly 256 bytes is read again with 512.
    const ssize_t got = ::readlinkat(folder, path.c_str(), text.data(), text.size());
    if (got < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(got) < text.size()) {
      text.resize(static_cast<std::size_t>(got));
      return std::filesystem::path(text);
    }
    // Doubling from 256 reaches this bound of 1 MiB after 12 steps; a link that still fills the
    // buffer is refused, so the loop must end.
    if (text.size() >= (std::size_t{1} << 20)) return std::unexpected(ENAMETOOLONG);
    text.resize(text.size() * 2);
  }
}

SysResult<std::vector<FolderEntry>> PosixFileSystem::list_folder(int folder) {
  // The stream owns (and closes) a copy, so the caller's descriptor stays
  // open; the copy shares the offset, hence the rewind.
  int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(errno);
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    // Saved first because close may change errno.
    int error_number = errno;
    ::close(copy);
    return std::unexpected(error_number);
  }
  // From here on the stream owns the copied descriptor, so closing the stream closes both.
  DirCloser closer(dir);
  ::rewinddir(dir);
  std::vector<FolderEntry> entries;
  while (true) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on every round because work in the loop body may set it.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // The type can be DT_UNKNOWN on file systems that do not supply it, so callers cannot count on
    // a definite kind.
    entries.push_back({entry->d_name, entry->d_type});
  }
  // Entries gathered before a failure are dropped; a listing is complete or an error.
  if (errno != 0) return std::unexpected(errno);
  return entries;
}

}  // namespace

// Built on first use, which the language makes thread-safe, so it is ready even for calls made
// during static initialisation.
FileSystem& posix_file_system() {
  static PosixFileSystem instance;
  return instance;
}

}  // namespace vorlane_model::fs
