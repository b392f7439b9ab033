#include "vorlane_model/fs/flush.hpp"

#include <fcntl.h>

#include "errno_error.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

Result<void> full_flush(int fd) {
  auto flushed = file_system().fsync(fd);
  if (!flushed) return errno_failure(flushed.error());
  return {};
}

Result<void> sync_file(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, open_read(path));
  return full_flush(fd.get());
}

Result<void> sync_directory(const std::filesystem::path& folder) {
  auto fd = file_system().open(folder, O_RDONLY | O_DIRECTORY);
  if (!fd) return errno_failure(fd.error());
  return full_flush(fd->get());
}

}  // namespace vorlane_model::fs
