#pragma once

#include <utility>

namespace vorlane_model::fs {

// Owns one file descriptor and closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up to a new owner (a library that closes it itself).
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }
  // Closes now; the close's own failure is ignored (the data was flushed
  // before by whoever needed it durable).
  void reset();

 private:
  int fd_ = -1;
};

}  // namespace vorlane_model::fs
