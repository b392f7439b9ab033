#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "quillet/error/error.hpp"
#include "quillet/limits/allocation.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace quillet::format::common::source {

// One MDict file opened read-only, with its length taken once at open.
// Reads are positional and serialised by `mutex_`, the innermost lock of an
// open file (after the key locator build, key block cache and record block
// cache locks).
class FileSource {
 public:
  // Resolves a file URL, opens the file and measures it; an empty file is
  // refused as "empty input file".
  [[nodiscard]] static Result<std::shared_ptr<FileSource>> open(const std::string& path);
  // The same for a file its caller has opened and checked already, so that
  // what is read is the file checked, whatever its name leads to by now;
  // `name` only labels it.
  [[nodiscard]] static Result<std::shared_ptr<FileSource>> adopt(vorlane_model::fs::UniqueFd fd,
                                                                 std::string name);

  // Exactly `length` bytes at `offset`; a range past the end of the file is
  // Truncated before any memory is allocated. The buffer is not charged to
  // the budget here: callers reserve its size as their own step says.
  [[nodiscard]] Result<limits::Bytes> read_exact_at(std::uint64_t offset, std::uint64_t length,
                                                    std::string_view what) const;

  [[nodiscard]] std::uint64_t length() const { return length_; }
  [[nodiscard]] const std::string& path() const { return path_; }

  FileSource(std::string path, vorlane_model::fs::UniqueFd fd, std::uint64_t length)
      : path_(std::move(path)), fd_(std::move(fd)), length_(length) {}

 private:
  std::string path_;
  mutable std::mutex mutex_;
  vorlane_model::fs::UniqueFd fd_;  // guarded by mutex_
  std::uint64_t length_;
};

}  // namespace quillet::format::common::source
