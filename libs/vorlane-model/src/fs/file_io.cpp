#include "vorlane_model/fs/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "errno_error.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_model/id/uuid.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

Result<UniqueFd> open_read(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno_failure();
  return fd;
}

Result<RegularFile> open_regular_no_follow(const std::filesystem::path& path,
                                           const NotRegularErrors& refusals) {
  // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; it
  // has no effect on reads of a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    int error_number = errno;
    if (error_number == ELOOP) return vorlane_model::error::fail(refusals.symbolic_link);
    return errno_failure(error_number);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return errno_failure();
  if (!S_ISREG(info.st_mode)) return vorlane_model::error::fail(refusals.other_kind);
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return RegularFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

Result<UniqueFd> create_new(const std::filesystem::path& path, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd.valid()) return errno_failure();
  return fd;
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<std::size_t> read_some(int fd, std::span<std::byte> buffer) {
  while (true) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return errno_failure();
  }
}

Result<std::size_t> read_at(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
  while (true) {
    ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return errno_failure();
  }
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, create_new(path));
  VORLANE_TRY(write_all(fd.get(), bytes));
  return full_flush(fd.get());
}

Result<void> write_file_durable(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temporary = path;
  temporary += ".vorlane-" + vorlane_model::id::new_uuid_v4_text() + ".tmp";
  auto written = write_new_file(temporary, bytes);
  if (written) written = rename_replacing(temporary, path);
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  std::filesystem::path folder = path.parent_path();
  return sync_directory(folder.empty() ? std::filesystem::path(".") : folder);
}

}  // namespace vorlane_model::fs
