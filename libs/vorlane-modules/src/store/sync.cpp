#include "vorlane_modules/store/sync.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"

namespace vorlane_modules::store {

using vorlane_model::error::Result;
namespace fs = vorlane_model::fs;

namespace {

constexpr int kReadNoFollow = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;

// The entries of the open folder `folder`, then the folder itself; every
// entry is reached relative to its folder's descriptor, so a link swapped in
// during the walk fails it instead of leading outside.
Result<void> sync_tree_at(int folder) {
  VORLANE_ASSIGN_OR_RETURN(auto entries, fs::as_result(fs::file_system().list_folder(folder)));
  for (const auto& entry : entries) {
    VORLANE_ASSIGN_OR_RETURN(const auto info, fs::as_result(fs::file_system().stat_at(
                                                  folder, entry.name, AT_SYMLINK_NOFOLLOW)));
    const int flags = S_ISDIR(info.st_mode) ? kReadNoFollow | O_DIRECTORY : kReadNoFollow;
    VORLANE_ASSIGN_OR_RETURN(
        auto inner, fs::as_result(fs::file_system().open_at(folder, entry.name, flags, 0)));
    if (S_ISDIR(info.st_mode)) {
      VORLANE_TRY(sync_tree_at(inner.get()));
    } else {
      VORLANE_TRY(fs::full_flush(inner.get()));
    }
  }
  return fs::full_flush(folder);
}

}  // namespace

Result<void> sync_tree(const std::filesystem::path& folder) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, fs::open_folder_no_follow(folder));
  return sync_tree_at(fd.get());
}

}  // namespace vorlane_modules::store
