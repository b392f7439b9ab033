/*
 * Makes the names of temporary download files and removes those left in the recovery folder. A
 * file goes only if it is a regular one and its name has the exact form of a download or of a vfs
 * temporary. The sweep cannot tell a file in use from a leftover, so it must run before downloads
 * start.
 */
#include "vorlane_desktop/core_update_runtime/leftover_temporaries.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/id/uuid.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

namespace vfs = vorlane_model::fs;

// Shared by the code that makes names and the code that recognises them; after a change here,
// files with the old form are no longer swept.
constexpr std::string_view kDownloadPrefix = ".download-";
constexpr std::string_view kDownloadSuffix = ".part";
constexpr std::size_t kUuidCharacters = 36;

// `<prefix><uuid v4><suffix>` exactly.
bool wraps_uuid(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The exact length makes the substr below cover just the uuid. A download name has 10 + 36 + 5 =
  // 51 characters.
  if (name.size() != prefix.size() + kUuidCharacters + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  return vorlane_model::id::is_uuid_v4_text(name.substr(prefix.size(), kUuidCharacters));
}

bool is_regular(const std::filesystem::path& path, unsigned char listed) {
  // Some file systems leave the type unknown in a listing. Only then is lstat asked, which does
  // not follow a symbolic link; if it fails, the file is kept.
  if (listed != DT_UNKNOWN) return listed == DT_REG;
  auto info = vfs::file_system().lstat(path);
  return info && S_ISREG(info->st_mode);
}

}  // namespace

std::string new_download_temporary_name() {
  return std::string(kDownloadPrefix) + vorlane_model::id::new_uuid_v4_text() +
         std::string(kDownloadSuffix);
}

bool is_leftover_temporary(std::string_view name) {
  if (wraps_uuid(name, kDownloadPrefix, kDownloadSuffix)) return true;
  const std::size_t tail =
      vfs::kTemporaryInfix.size() + kUuidCharacters + vfs::kTemporarySuffix.size();
  // This form has other text before the infix, so only the tail is matched. A name that is nothing
  // but the tail is not taken for a leftover.
  if (name.size() <= tail) return false;
  return wraps_uuid(name.substr(name.size() - tail), vfs::kTemporaryInfix, vfs::kTemporarySuffix);
}

vorlane_model::error::Result<void> remove_leftover_temporaries(
    const std::filesystem::path& recovery_folder) {
  // A failed listing is the only error this returns.
  VORLANE_ASSIGN_OR_RETURN(const auto entries, vfs::list_folder(recovery_folder));
  for (const auto& entry : entries) {
    const auto path = recovery_folder / entry.name;
    if (!is_leftover_temporary(entry.name) || !is_regular(path, entry.type)) continue;
    // Not removed now (a read-only moment, a failing disk): the next start
    // tries again, and the start-up itself does not depend on it.
    (void)vfs::file_system().unlink(path);
  }
  return {};
}

}  // namespace vorlane_desktop::core_update_runtime
