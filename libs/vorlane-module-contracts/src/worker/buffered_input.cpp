#include "vorlane_module_contracts/worker/buffered_input.hpp"

#include <unistd.h>

#include <cerrno>

namespace vorlane_module_contracts::wire {

BufferedInput::BufferedInput(int fd, std::size_t capacity) : fd_(fd), buffer_(capacity) {}

vorlane_model::error::Result<std::span<const char>> BufferedInput::fill() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
    ssize_t got = 0;
    do {
      got = ::read(fd_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected(vorlane_model::error::AppError::from_errno(errno));
    end_ = static_cast<std::size_t>(got);
  }
  return std::span<const char>(buffer_.data() + begin_, end_ - begin_);
}

void BufferedInput::consume(std::size_t count) {
  begin_ += std::min(count, end_ - begin_);
}

}  // namespace vorlane_module_contracts::wire
