/*
 * Collects written bytes in memory and hands them to the file in blocks of kBufferBytes. A tail
 * shorter than a block stays in memory until flush_to_disk, so a writer must end with that call or
 * lose the tail.
 */
#include "dsl_export/buffered_file.hpp"

#include <fcntl.h>

#include <algorithm>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"

namespace vorlane_desktop::dsl_export {

using vorlane_model::error::Result;

Result<vorlane_model::fs::UniqueFd> create_for_writing(const std::filesystem::path& path) {
  return vorlane_model::fs::as_result(
      vorlane_model::fs::file_system().open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

Result<BufferedFile> BufferedFile::create(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, create_for_writing(path));
  return BufferedFile(std::move(fd));
}

Result<void> BufferedFile::write(std::string_view bytes) {
  // 20000 bytes into an empty buffer cause two drains of 8192 and leave 3616 waiting.
  while (!bytes.empty()) {
    const std::size_t room = kBufferBytes - buffer_.size();
    const std::size_t taken = std::min(room, bytes.size());
    buffer_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (buffer_.size() == kBufferBytes) {
      VORLANE_TRY(drain());
    }
  }
  return {};
}

Result<void> BufferedFile::drain() {
  auto written = vorlane_model::fs::write_all(fd_.get(), buffer_);
  // Cleared even when the write failed, so a later drain does not repeat these bytes.
  buffer_.clear();
  return written;
}

Result<void> BufferedFile::flush_to_disk() {
  VORLANE_TRY(drain());
  return vorlane_model::fs::full_flush(fd_.get());
}

}  // namespace vorlane_desktop::dsl_export
