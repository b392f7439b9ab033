#include "vorlane_host/profile/profile_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_host::profile_lock {

namespace vfs = vorlane_model::fs;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

// Opens (creating, never truncating) and locks one lock file; `busy` is the
// answer when the lock is held elsewhere or the lock call itself fails.
Result<LockHandle> lock_file(const std::filesystem::path& path, const char* busy) {
  VORLANE_ASSIGN_OR_RETURN(auto fd,
                           vfs::as_result(vfs::file_system().open(path, O_RDWR | O_CREAT, 0666)));
  if (!vfs::file_system().flock(fd.get(), LOCK_EX | LOCK_NB)) return fail("profile_in_use", busy);
  return fd;
}

}  // namespace

Result<LockHandle> transition_lock(const std::filesystem::path& profile) {
  auto parent = profile_upgrade::parent_folder(profile);
  if (!parent) return fail("invalid_profile", "У профиля нет родителя");
  VORLANE_ASSIGN_OR_RETURN(std::string name, transition_name(profile));
  return lock_file(*parent / (name + ".lock"), "Профиль занят другой операцией");
}

Result<ProfileLocks> profile_lock_with_transition(const std::filesystem::path& profile,
                                                  LockHandle transition) {
  // `transition` is closed with this frame on every failure.
  VORLANE_ASSIGN_OR_RETURN(
      auto host, lock_file(profile / "host.lock", "Профиль уже открыт другим экземпляром Vorlane"));
  return ProfileLocks{std::move(host), std::move(transition)};
}

}  // namespace vorlane_host::profile_lock
