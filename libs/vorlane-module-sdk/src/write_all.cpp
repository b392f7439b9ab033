/*
 * Shrinks the remaining view by what each write(2) took until nothing is left, so empty input
 * succeeds without a system call.
 */
#include "write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace vorlane_module_sdk::detail {

vorlane_model::error::Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // The signal came before any byte was taken, so the same view is tried again unchanged.
      if (errno == EINTR) continue;
      return std::unexpected(vorlane_model::error::AppError::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace vorlane_module_sdk::detail
