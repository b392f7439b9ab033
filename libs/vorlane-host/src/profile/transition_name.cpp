/*
 * Derives a file name for a profile by hashing the JSON form of its last path component, so the
 * same folder name gives the same result on each run.
 */
#include "vorlane_host/profile/transition_name.hpp"

#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"

namespace vorlane_host::profile_lock {

using vorlane_model::error::Result;

Result<std::string> transition_name(const std::filesystem::path& profile) {
  auto name = profile_upgrade::last_component(profile);
  if (!name) return vorlane_model::error::fail("invalid_profile", "Некорректный профиль");
  VORLANE_ASSIGN_OR_RETURN(auto native,
                           vorlane_module_contracts::wire::NativePathV1::from_path(*name));
  // The parent is not hashed: equal folder names in different parents give equal results, and
  // journal_path separates them by joining the parent.
  return ".vorlane-profile-" +
         vorlane_model::crypto::sha256_hex(vorlane_model::json::to_compact(native));
}

}  // namespace vorlane_host::profile_lock
