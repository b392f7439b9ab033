#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "fuzz_check.hpp"

namespace vorlane_fuzz {

// An anonymous in-memory file holding `bytes`, positioned at its start: the
// readers under test take a descriptor, and this one needs no disk and no
// second thread, however long the input.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) : fd_(::memfd_create("vorlane-fuzz", MFD_CLOEXEC)) {
    VORLANE_FUZZ_CHECK(fd_ >= 0);
    std::size_t written = 0;
    while (written < bytes.size()) {
      const auto n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      VORLANE_FUZZ_CHECK(n > 0);
      written += static_cast<std::size_t>(n);
    }
    VORLANE_FUZZ_CHECK(::lseek(fd_, 0, SEEK_SET) == 0);
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace vorlane_fuzz
