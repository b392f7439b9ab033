/*
 * Keeps the last kCapacity bytes of a worker's error output in memory, under a lock, and can write
 * such a tail to a file named after the run's nonce.
 */
#include "vorlane_module_runtime/process/error_tail.hpp"

#include <fcntl.h>

#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"

namespace vorlane_module_runtime::process {

void ErrorTail::append(std::span<const char> bytes) {
  const std::lock_guard lock(mutex_);
  if (bytes.size() >= kCapacity) {
    bytes_.clear();
    bytes = bytes.last(kCapacity);
  } else {
    const std::size_t total = bytes_.size() + bytes.size();
    // If the capacity were 10, with 8 bytes held and 5 arriving, the total of 13 drops the oldest
    // 3 and leaves 5 + 5. The branch above guarantees that no more is erased than is held.
    if (total > kCapacity) bytes_.erase(bytes_.begin(), bytes_.begin() + (total - kCapacity));
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::string ErrorTail::bytes() const {
  const std::lock_guard lock(mutex_);
  return {bytes_.begin(), bytes_.end()};
}

std::string error_tail_name(std::string_view nonce) {
  return "worker-" + std::string(nonce) + ".stderr";
}

void keep_error_tail(const std::filesystem::path& folder, std::string_view nonce,
                     std::string_view tail) {
  // Failures are swallowed: the tail is only a diagnostic, and the function has no result to
  // report them through.
  if (!vorlane_model::fs::create_folders(folder)) return;
  // O_NOFOLLOW refuses a symbolic link at the final name, and O_TRUNC replaces an earlier tail
  // with the same nonce.
  auto file = vorlane_model::fs::file_system().open(
      folder / error_tail_name(nonce), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (!file) return;
  (void)vorlane_model::fs::write_all(file->get(), tail);
}

}  // namespace vorlane_module_runtime::process
