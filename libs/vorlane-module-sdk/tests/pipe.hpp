#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace vorlane_module_sdk::testing {

// Both ends of a pipe, closed when dropped.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read_fd_ = fds[0];
    write_fd_ = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_fd() const { return read_fd_; }
  int write_fd() const { return write_fd_; }
  void close_read() { close(read_fd_); }
  void close_write() { close(write_fd_); }

  // Writes `bytes` on a thread of its own in one write() call where the pipe
  // allows, then closes the write end; join by dropping the result.
  [[nodiscard]] std::jthread feed(std::string bytes) {
    return std::jthread([this, bytes = std::move(bytes)] {
      std::string_view rest = bytes;
      while (!rest.empty()) {
        const ssize_t n = ::write(write_fd_, rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      close_write();
    });
  }

  // Everything written until the write end closes, collected on its own thread.
  [[nodiscard]] std::jthread drain(std::string& into) {
    return std::jthread([this, &into] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        into.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }

 private:
  static void close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace vorlane_module_sdk::testing
