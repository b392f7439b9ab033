#include "vorlane_model/fs/flush.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "errno_error.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

Result<void> full_flush(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno_failure();
  }
  return {};
}

Result<void> sync_file(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, open_read(path));
  return full_flush(fd.get());
}

Result<void> sync_directory(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno_failure();
  return full_flush(fd.get());
}

}  // namespace vorlane_model::fs
