#pragma once

#include <filesystem>
#include <utility>

#include "vorlane_host/profile/transition_name.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_host::profile_lock {

// An exclusive advisory lock (flock) held through an open descriptor of a
// lock file; closing the descriptor, by dropping the handle, releases it.
// The lock belongs to the open file description, so a second attempt through
// another descriptor fails within one process as well as between processes.
// Nothing is written to the lock files and they are never removed.
//
// Lock order: the transition lock `<parent>/<transition name>.lock` first,
// then, with it held, the profile lock `<profile>/host.lock`. Neither is
// ever waited for: a held lock is an immediate `profile_in_use`, and callers
// that want to wait retry.
using LockHandle = vorlane_model::fs::UniqueFd;

struct ProfileLocks {
  LockHandle host;
  LockHandle transition;
};

// Opens (creating, 0666 before the umask, never truncating) and locks the
// transition lock beside the profile. No parent: `invalid_profile` "У
// профиля нет родителя"; held elsewhere (or the lock call fails):
// `profile_in_use` "Профиль занят другой операцией"; open failures use the
// file-system conversion.
[[nodiscard]] vorlane_model::error::Result<LockHandle> transition_lock(
    const std::filesystem::path& profile);

// Takes over the transition lock and adds `<profile>/host.lock` (the folder
// must exist). Held elsewhere: `profile_in_use` "Профиль уже открыт другим
// экземпляром Vorlane". On any failure both descriptors are closed.
[[nodiscard]] vorlane_model::error::Result<ProfileLocks> profile_lock_with_transition(
    const std::filesystem::path& profile, LockHandle transition);

}  // namespace vorlane_host::profile_lock
