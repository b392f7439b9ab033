#include "vorlane_host/profile/profile_lock.hpp"

#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_host::profile_lock {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

// Opens (creating) and locks one lock file; `busy` is the answer when the
// lock is held elsewhere or the lock call itself fails.
Result<LockHandle> lock_file(vorlane_model::fs::FileSystem& files,
                             const std::filesystem::path& path, const char* busy) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, files.open_lock_file(path));
  auto locked = files.try_lock_exclusive(fd.get());
  if (!locked || !*locked) return fail("profile_in_use", busy);
  return fd;
}

}  // namespace

Result<LockHandle> transition_lock(vorlane_model::fs::FileSystem& files,
                                   const std::filesystem::path& profile) {
  auto parent = profile_upgrade::parent_folder(profile);
  if (!parent) return fail("invalid_profile", "У профиля нет родителя");
  VORLANE_ASSIGN_OR_RETURN(std::string name, transition_name(profile));
  return lock_file(files, *parent / (name + ".lock"), "Профиль занят другой операцией");
}

Result<ProfileLocks> profile_lock_with_transition(vorlane_model::fs::FileSystem& files,
                                                  const std::filesystem::path& profile,
                                                  LockHandle transition) {
  // `transition` is closed with this frame on every failure.
  VORLANE_ASSIGN_OR_RETURN(auto host, lock_file(files, profile / "host.lock",
                                                "Профиль уже открыт другим экземпляром Vorlane"));
  return ProfileLocks{std::move(host), std::move(transition)};
}

Result<LockHandle> transition_lock(const std::filesystem::path& profile) {
  return transition_lock(vorlane_model::fs::system_file_system(), profile);
}

Result<ProfileLocks> profile_lock_with_transition(const std::filesystem::path& profile,
                                                  LockHandle transition) {
  return profile_lock_with_transition(vorlane_model::fs::system_file_system(), profile,
                                      std::move(transition));
}

}  // namespace vorlane_host::profile_lock
