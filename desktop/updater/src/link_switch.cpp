#include "link_switch.hpp"

#include <fcntl.h>

#include <cerrno>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/sys_result.hpp"
#include "vorlane_model/id/random_text.hpp"

namespace vorlane_updater {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace vfs = vorlane_model::fs;

namespace {

constexpr int kNameAttempts = 16;

Result<std::filesystem::path> fresh_link(const std::filesystem::path& root,
                                         const std::filesystem::path& target) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    auto path = root / (".link-" + vorlane_model::id::random_letters_and_digits());
    auto made = vfs::file_system().symlink_at(target, AT_FDCWD, path);
    if (made) return path;
    if (made.error() != EEXIST) return fail(vfs::as_result(std::move(made)).error());
  }
  return fail(vorlane_model::error::AppError::from_errno(EEXIST));
}

}  // namespace

Result<void> replace_link(const std::filesystem::path& root, std::string_view name,
                          const std::filesystem::path& target) {
  VORLANE_ASSIGN_OR_RETURN(auto fresh, fresh_link(root, target));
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
