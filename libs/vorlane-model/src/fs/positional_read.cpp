/*
 * Reads an exact range at a given offset, leaving the descriptor's own offset alone. It calls the
 * system directly.
 */
#include "vorlane_model/fs/positional_read.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "errno_error.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

Result<std::uint64_t> file_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno_failure();
  return static_cast<std::uint64_t>(info.st_size);
}

Result<void> read_exact_at(int fd, std::uint64_t offset, std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    // Tested on every round because the offset advances; a larger value would not fit the signed
    // off_t.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return errno_failure(EOVERFLOW);
    }
    ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    // The file ended before the buffer was full, which is an error here and not a short result.
    if (got == 0) {
      return std::unexpected(vorlane_model::error::AppError::from_io_kind(
          vorlane_model::error::IoErrorKind::unexpected_eof));
    }
    // If 60 of 100 bytes arrive at offset 0, the next round asks for 40 at offset 60.
    buffer = buffer.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return {};
}

}  // namespace vorlane_model::fs
