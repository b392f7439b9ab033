/*
 * Reads a descriptor through one fixed buffer and a total byte limit. Callers alternate fill,
 * which returns the unconsumed bytes and reads only when none are left, with consume; an empty
 * span means the input or the limit is used up.
 */
#include "vorlane_module_contracts/worker/buffered_input.hpp"

#include <algorithm>

#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_module_contracts::wire {

BufferedInput::BufferedInput(int fd, std::size_t capacity) : fd_(fd), buffer_(capacity) {}

BufferedInput::BufferedInput(int fd, std::size_t capacity, WaitReadable wait)
    : fd_(fd), wait_(std::move(wait)), buffer_(capacity) {}

vorlane_model::error::Result<std::span<const char>> BufferedInput::fill() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
    // With a 4096-byte buffer, a limit of 5000 and 4096 already read, room is 904.
    const auto room =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), limit_ - read_));
    if (room == 0) return std::span<const char>();
    if (wait_) {
      auto ready = wait_();
      if (!ready) return std::unexpected(std::move(ready).error());
    }
    auto got =
        vorlane_model::fs::read_some(fd_, std::as_writable_bytes(std::span(buffer_.data(), room)));
    if (!got) return std::unexpected(got.error());
    end_ = *got;
    read_ += *got;
  }
  return std::span<const char>(buffer_.data() + begin_, end_ - begin_);
}

void BufferedInput::consume(std::size_t count) {
  begin_ += std::min(count, end_ - begin_);
}

}  // namespace vorlane_module_contracts::wire
