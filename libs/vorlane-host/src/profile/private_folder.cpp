#include "vorlane_host/profile/private_folder.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_host::profile_upgrade {

vorlane_model::error::Result<void> ensure_private_folder(vorlane_model::fs::FileSystem& files,
                                                         const std::filesystem::path& folder) {
  if (files.stat(folder)) return {};
  if (folder.has_parent_path()) VORLANE_TRY(files.create_directories(folder.parent_path()));
  auto made = files.create_private_directory(folder);
  // Another process may have made it meanwhile; that folder serves as well.
  if (!made && files.stat(folder)) return {};
  return made;
}

}  // namespace vorlane_host::profile_upgrade
