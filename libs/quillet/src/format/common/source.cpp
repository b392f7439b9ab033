#include "quillet/format/common/source.hpp"

#include "quillet/format/common/file_url.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/positional_read.hpp"

namespace quillet::format::common::source {

Result<std::shared_ptr<FileSource>> FileSource::open(const std::string& path) {
  VORLANE_ASSIGN_OR_RETURN(std::string resolved, file_url::resolve(path));
  auto fd = vorlane_model::fs::open_read(resolved);
  if (!fd) return error::fail(Error::io_failure(std::move(fd).error()));
  auto size = vorlane_model::fs::file_size(fd->get());
  if (!size) return error::fail(Error::io_failure(std::move(size).error()));
  if (*size == 0) return error::fail(Error::malformed("empty input file"));
  return std::make_shared<FileSource>(std::move(resolved), std::move(*fd), *size);
}

Result<limits::Bytes> FileSource::read_exact_at(std::uint64_t offset, std::uint64_t length,
                                                std::string_view what) const {
  std::uint64_t end = 0;
  if (__builtin_add_overflow(offset, length, &end)) {
    return error::fail(Error::malformed("source range overflow"));
  }
  if (end > length_) {
    return error::fail(Error::truncated(what, length, offset < length_ ? length_ - offset : 0));
  }
  VORLANE_ASSIGN_OR_RETURN(limits::Bytes buffer, limits::try_zeroed_bytes(length, what));
  if (length == 0) return buffer;
  std::lock_guard lock(mutex_);
  auto read = vorlane_model::fs::read_exact_at(fd_.get(), offset, std::as_writable_bytes(std::span(buffer)));
  if (!read) return error::fail(Error::io_failure(std::move(read).error()));
  return buffer;
}

}  // namespace quillet::format::common::source
