/*
 * Reads exact byte ranges from a file whose length is measured once, when its descriptor is
 * adopted. FileSource::open resolves the path and hands the new descriptor to adopt, which refuses
 * an empty file. read_exact_at then holds each range against that stored length before it
 * allocates a buffer, and reads while holding the object's mutex.
 */
#include "quillet/format/common/source.hpp"

#include <fcntl.h>

#include "quillet/format/common/file_url.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace quillet::format::common::source {
namespace {

Error io_error(int error_number) {
  return Error::io_failure(vorlane_model::error::AppError::from_errno(error_number));
}

// Exactly `buffer.size()` bytes at `offset`; an early end is an I/O error,
// since the length was measured at open.
Result<void> pread_exact(int fd, std::uint64_t offset, std::span<std::byte> buffer) {
  auto& files = vorlane_model::fs::file_system();
  while (!buffer.empty()) {
    auto got = files.pread(fd, buffer, offset);
    if (!got) return error::fail(io_error(got.error()));
    if (*got == 0) {
      return error::fail(Error::io_failure(vorlane_model::error::AppError::from_io_kind(
          vorlane_model::error::IoErrorKind::unexpected_eof)));
    }
    // One pread may return fewer bytes than asked for. If 10 bytes at offset 100 yield 6, the loop
    // goes on with 4 bytes at offset 106, so buffer and offset must move together.
    buffer = buffer.subspan(*got);
    offset += *got;
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<FileSource>> FileSource::open(const std::string& path) {
  VORLANE_ASSIGN_OR_RETURN(std::string resolved, file_url::resolve(path));
  // Non-blocking, so a FIFO under a dictionary's name cannot hang the open;
  // it then measures as empty. The flag does not change reads of a file.
  auto fd =
      vorlane_model::fs::file_system().open(resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!fd) return error::fail(io_error(fd.error()));
  return adopt(std::move(*fd), std::move(resolved));
}

Result<std::shared_ptr<FileSource>> FileSource::adopt(vorlane_model::fs::UniqueFd fd,
                                                      std::string name) {
  auto info = vorlane_model::fs::file_system().fstat(fd.get());
  if (!info) return error::fail(io_error(info.error()));
  if (info->st_size == 0) return error::fail(Error::malformed("empty input file"));
  return std::make_shared<FileSource>(std::move(name), std::move(fd),
                                      static_cast<std::uint64_t>(info->st_size));
}

Result<limits::Bytes> FileSource::read_exact_at(std::uint64_t offset, std::uint64_t length,
                                                std::string_view what) const {
  std::uint64_t end = 0;
  // The sum is checked first because a wrapped end would be small and pass the length test below.
  if (__builtin_add_overflow(offset, length, &end)) {
    return error::fail(Error::malformed("source range overflow"));
  }
  // A range may end exactly at the length. With a length of 100, 20 bytes at offset 90 are
  // reported with 10 left.
  if (end > length_) {
    return error::fail(Error::truncated(what, length, offset < length_ ? length_ - offset : 0));
  }
  VORLANE_ASSIGN_OR_RETURN(limits::Bytes buffer, limits::try_zeroed_bytes(length, what));
  if (length == 0) return buffer;
  std::lock_guard lock(mutex_);
  VORLANE_TRY(pread_exact(fd_.get(), offset, std::as_writable_bytes(std::span(buffer))));
  return buffer;
}

}  // namespace quillet::format::common::source
