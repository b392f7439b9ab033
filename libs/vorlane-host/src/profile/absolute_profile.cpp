/*
 * Turns a profile path into an absolute one with a resolved parent, creating the parent folders on
 * the way. A relative path is taken from the working folder.
 */
#include "vorlane_host/profile/absolute_profile.hpp"

#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/working_folder.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

vorlane_model::error::Result<std::filesystem::path> absolute_profile(
    const std::filesystem::path& profile) {
  std::filesystem::path path = profile;
  if (!path.is_absolute()) {
    VORLANE_ASSIGN_OR_RETURN(auto current, vfs::working_folder());
    path = current / profile;
  }
  auto parent = parent_folder(path);
  auto name = last_component(path);
  if (!parent || !name) return vorlane_model::error::fail(backup_invalid());
  VORLANE_TRY(vfs::create_folders(*parent));
  VORLANE_ASSIGN_OR_RETURN(auto canonical_parent, vfs::canonical_path(*parent));
  // Only the parent is resolved: the profile itself need not exist yet, and a link in its last
  // component stays as written.
  return canonical_parent / *name;
}

}  // namespace vorlane_host::profile_upgrade
