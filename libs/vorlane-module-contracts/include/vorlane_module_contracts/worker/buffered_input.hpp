#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_module_contracts::wire {

// A read buffer over a file descriptor that it does not own (a worker's pipe,
// an open outbox file). Used by one thread at a time.
class BufferedInput {
 public:
  static constexpr std::size_t kDefaultCapacity = 8192;

  // Called before each read of the descriptor; its error ends that `fill`
  // with the same error. A reader of a pipe waits here with a time-out, so
  // it can give up on a peer that keeps the pipe open but never writes.
  using WaitReadable = std::function<vorlane_model::error::Result<void>()>;

  explicit BufferedInput(int fd, std::size_t capacity = kDefaultCapacity);
  BufferedInput(int fd, std::size_t capacity, WaitReadable wait);

  // The bytes not yet consumed; when none are left, refills the buffer with
  // one read. Empty at the end of the stream. A read error is converted by
  // the I/O conversion of `AppError`.
  [[nodiscard]] vorlane_model::error::Result<std::span<const char>> fill();
  // Marks `count` bytes of the last `fill` as taken.
  void consume(std::size_t count);

  // Reads no byte of the descriptor past `bytes` in all: the stream ends
  // there. A checked file is read only as far as it was checked, however
  // much a writer that kept it open appends.
  void read_at_most(std::uint64_t bytes) { limit_ = bytes; }
  // The bytes read from the descriptor so far.
  [[nodiscard]] std::uint64_t bytes_read() const { return read_; }

 private:
  int fd_;
  WaitReadable wait_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t limit_ = UINT64_MAX;
  std::uint64_t read_ = 0;
};

}  // namespace vorlane_module_contracts::wire
