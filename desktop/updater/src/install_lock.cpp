#include "install_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/sys_result.hpp"

namespace vorlane_updater {

namespace vfs = vorlane_model::fs;

vorlane_model::error::Result<vfs::UniqueFd> lock_installations(const Layout& layout) {
  // Opened for writing although nothing is written: a network file system
  // emulates flock with a write lock, which a read-only descriptor cannot
  // take. Never through a link, so the lock cannot be pointed elsewhere.
  VORLANE_ASSIGN_OR_RETURN(auto fd, vfs::as_result(vfs::file_system().open(
                                        layout.root() / kInstallLockName,
                                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644)));
  // Waited for, not tried: an installation takes seconds, and the one that
  // waits then installs on top of the other's result.
  VORLANE_TRY(vfs::as_result(vfs::file_system().flock(fd.get(), LOCK_EX)));
  return fd;
}

}  // namespace vorlane_updater
