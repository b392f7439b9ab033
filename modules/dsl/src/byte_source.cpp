/*
 * Supplies source bytes from a file or from memory through the same `read`, which fills as much of
 * the buffer as it can, advances the position by that count and returns it.
 */
#include "vorlane_dsl/byte_source.hpp"

#include <algorithm>
#include <cstring>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_dsl {

namespace vfs = vorlane_model::fs;
using vorlane_model::error::Result;

Result<std::unique_ptr<FileByteSource>> FileByteSource::open(const std::filesystem::path& path) {
  static const vfs::NotRegularErrors kRefusals{
      {"invalid_source", "Источник DSL — ссылка, а не файл"},
      {"invalid_source", "Источник DSL — не обычный файл"}};
  VORLANE_ASSIGN_OR_RETURN(auto file, vfs::open_regular_no_follow(path, kRefusals));
  return std::unique_ptr<FileByteSource>(new FileByteSource(std::move(file.fd), file.size));
}

Result<std::size_t> FileByteSource::read(std::span<char> buffer) {
  // The count may be smaller than the buffer; on failure the position stays where it was.
  auto count = vfs::file_system().read(fd_.get(), std::as_writable_bytes(buffer));
  if (!count) return std::unexpected(vorlane_model::error::AppError::from_errno(count.error()));
  position_ += *count;
  return *count;
}

Result<std::size_t> MemoryByteSource::read(std::span<char> buffer) {
  // The position never passes the size, so the subtraction cannot wrap: 10 bytes at position 8
  // give 2, then 0.
  const std::size_t count = std::min(buffer.size(), bytes_.size() - position_);
  std::memcpy(buffer.data(), bytes_.data() + position_, count);
  position_ += count;
  return count;
}

}  // namespace vorlane_dsl
