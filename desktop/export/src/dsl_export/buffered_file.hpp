#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_desktop::dsl_export {

// Creates the file or truncates it, for writing only, mode 0666 before the
// process mask.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::fs::UniqueFd> create_for_writing(
    const std::filesystem::path& path);

// A file created (or truncated) for writing, filled through a buffer of
// fixed size; every call goes through the file-system seam.
class BufferedFile {
 public:
  static constexpr std::size_t kBufferBytes = 8192;

  [[nodiscard]] static vorlane_model::error::Result<BufferedFile> create(
      const std::filesystem::path& path);

  [[nodiscard]] vorlane_model::error::Result<void> write(std::string_view bytes);
  // Writes what the buffer holds and flushes the file's data to disk.
  [[nodiscard]] vorlane_model::error::Result<void> flush_to_disk();

 private:
  explicit BufferedFile(vorlane_model::fs::UniqueFd fd) : fd_(std::move(fd)) {
    buffer_.reserve(kBufferBytes);
  }
  [[nodiscard]] vorlane_model::error::Result<void> drain();

  vorlane_model::fs::UniqueFd fd_;
  std::string buffer_;
};

}  // namespace vorlane_desktop::dsl_export
