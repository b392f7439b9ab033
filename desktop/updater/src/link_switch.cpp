#include "link_switch.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/fresh_name.hpp"
#include "vorlane_model/fs/sys_result.hpp"

namespace vorlane_updater {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace vfs = vorlane_model::fs;

Result<void> replace_link(const std::filesystem::path& root, std::string_view name,
                          const std::filesystem::path& target) {
  VORLANE_ASSIGN_OR_RETURN(auto fresh, vfs::create_fresh_link(root, kLinkPrefix, target));
  auto moved = vfs::file_system().rename(fresh, root / name, vfs::RenameMode::replacing);
  if (!moved) {
    // The rename's failure is the answer; a link left behind is a hidden
    // name that the next installation's clean-up removes.
    (void)vfs::file_system().unlink(fresh);
    return fail(vfs::as_result(std::move(moved)).error());
  }
  return vfs::sync_directory(root);
}

}  // namespace vorlane_updater
