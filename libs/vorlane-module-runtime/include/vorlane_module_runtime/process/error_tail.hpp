#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace vorlane_module_runtime::process {

// The newest bytes a worker wrote to standard error, at most 16 KiB.
class ErrorTail {
 public:
  static constexpr std::size_t kCapacity = 0x4000;

  void append(std::span<const char> bytes);
  // Oldest first.
  [[nodiscard]] std::string bytes() const;

 private:
  mutable std::mutex mutex_;
  std::deque<char> bytes_;  // guarded by mutex_
};

// The name of a failed run's tail file.
[[nodiscard]] std::string error_tail_name(std::string_view nonce);

// Writes the tail to `folder`/"worker-<nonce>.stderr" (the folder created
// with its missing ancestors), replacing a file of that name; best effort:
// a failure is ignored, the run's own error is the one that matters.
void keep_error_tail(const std::filesystem::path& folder, std::string_view nonce,
                     std::string_view tail);

}  // namespace vorlane_module_runtime::process
