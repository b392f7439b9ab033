/*
 * Closes a held descriptor; -1 then marks the object empty, so a second reset() closes nothing.
 */
#include "vorlane_model/fs/unique_fd.hpp"

#include <unistd.h>

namespace vorlane_model::fs {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vorlane_model::fs
