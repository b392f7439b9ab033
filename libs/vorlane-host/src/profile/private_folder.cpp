#include "vorlane_host/profile/private_folder.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;
using vorlane_model::error::Result;

Result<void> ensure_private_folder(const std::filesystem::path& folder) {
  if (vfs::file_system().stat(folder)) return {};
  if (folder.has_parent_path()) VORLANE_TRY(vfs::create_folders(folder.parent_path()));
  auto made = vfs::create_private_folder(folder);
  // Another process may have made it meanwhile; that folder serves as well.
  if (!made && vfs::file_system().stat(folder)) return {};
  return made;
}

Result<void> make_private_folder(const std::filesystem::path& folder) {
  // A profile kept behind a link moves as the link; the folder it points to
  // is the user's own and keeps its mode.
  VORLANE_ASSIGN_OR_RETURN(auto kind, vfs::entry_kind(folder));
  if (kind == vfs::EntryKind::symbolic_link) return {};
  VORLANE_ASSIGN_OR_RETURN(auto fd, vfs::open_folder_no_follow(folder));
  return vfs::as_result(vfs::file_system().fchmod(fd.get(), 0700));
}

}  // namespace vorlane_host::profile_upgrade
