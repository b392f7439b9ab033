#include "vorlane_host/profile/absolute_profile.hpp"

#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_host::profile_upgrade {

vorlane_model::error::Result<std::filesystem::path> absolute_profile(
    vorlane_model::fs::FileSystem& files, const std::filesystem::path& profile) {
  std::filesystem::path path = profile;
  if (!path.is_absolute()) {
    VORLANE_ASSIGN_OR_RETURN(auto current, files.current_directory());
    path = current / profile;
  }
  auto parent = parent_folder(path);
  auto name = last_component(path);
  if (!parent || !name) return vorlane_model::error::fail(backup_invalid());
  VORLANE_TRY(files.create_directories(*parent));
  VORLANE_ASSIGN_OR_RETURN(auto canonical_parent, files.canonical(*parent));
  return canonical_parent / *name;
}

}  // namespace vorlane_host::profile_upgrade
