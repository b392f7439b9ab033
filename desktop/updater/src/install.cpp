#include "vorlane_updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "archive_entries.hpp"
#include "install_lock.hpp"
#include "link_switch.hpp"
#include "tree_writer.hpp"
#include "vorlane_model/encoding/hex.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/fresh_name.hpp"
#include "vorlane_model/fs/remove_tree.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_updater/updater_error.hpp"

namespace vorlane_updater {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace vfs = vorlane_model::fs;

namespace {

constexpr std::size_t kDigestDigits = 64;

// bin/vorlane must be a regular file with mode 0755.
Result<void> require_program(int top) {
  auto info = vfs::file_system().stat_at(top, "bin/vorlane", AT_SYMLINK_NOFOLLOW);
  if (!info || !S_ISREG(info->st_mode) || (info->st_mode & 07777) != 0755) {
    return fail(archive_error());
  }
  return {};
}

// Unpacks the archive into `folder`, flushed, with the program checked.
Result<void> extract(const InstallRequest& request, const std::filesystem::path& folder) {
  VORLANE_ASSIGN_OR_RETURN(auto top, vfs::open_folder_no_follow(folder));
  VORLANE_ASSIGN_OR_RETURN(auto reader, archive::TarGzReader::open(request.archive));
  archive::TreeWriter tree(std::move(top), request.limits);
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(auto header, reader.next());
    if (header == nullptr) break;
    const auto entry = archive::checked_entry(header, request.limits);
    if (!entry) return fail(archive_error());
    VORLANE_TRY(tree.add(*entry, reader));
  }
  VORLANE_TRY(require_program(tree.top()));
  VORLANE_TRY(vfs::as_result(vfs::file_system().fchmod(tree.top(), 0755)));
  return tree.flush_folders();
}

Result<void> switch_links(const Layout& layout, const std::string& name) {
  VORLANE_ASSIGN_OR_RETURN(auto current, layout.linked_folder("current"));
  if (current) {
    VORLANE_TRY(replace_link(layout.root(), "previous", "versions/" + *current));
  }
  vfs::step("core.install.previous");
  VORLANE_TRY(replace_link(layout.root(), "current", "versions/" + name));
  vfs::step("core.install.switched");
  return {};
}

// Unpacks, places and switches; `placed` tells the caller what to take
// back when a later step fails.
Result<void> install_steps(const Layout& layout, const InstallRequest& request,
                           const std::string& name, std::filesystem::path& unpacked, bool& placed) {
  VORLANE_ASSIGN_OR_RETURN(unpacked, vfs::create_fresh_folder(layout.versions(), ".tmp-", 0700));
  VORLANE_TRY(extract(request, unpacked));
  vfs::step("core.install.extracted");
  VORLANE_TRY(vfs::rename_exclusive(unpacked, layout.versions() / name));
  placed = true;
  VORLANE_TRY(vfs::sync_directory(layout.versions()));
  vfs::step("core.install.placed");
  return switch_links(layout, name);
}

// Step 4 under a lock the caller holds.
Result<void> clear_unlinked(const Layout& layout) {
  VORLANE_ASSIGN_OR_RETURN(auto current, layout.linked_folder("current"));
  VORLANE_ASSIGN_OR_RETURN(auto previous, layout.linked_folder("previous"));
  // Without a current build nothing is known to be unused.
  if (!current) return {};
  VORLANE_ASSIGN_OR_RETURN(auto versions, vfs::list_folder(layout.versions()));
  for (const auto& entry : versions) {
    if (entry.name == *current || (previous && entry.name == *previous)) continue;
    VORLANE_TRY(vfs::remove_tree(layout.versions() / entry.name));
  }
  VORLANE_ASSIGN_OR_RETURN(auto top, vfs::list_folder(layout.root()));
  for (const auto& entry : top) {
    if (entry.name.starts_with(kLinkPrefix))
      VORLANE_TRY(vfs::remove_tree(layout.root() / entry.name));
  }
  return {};
}

bool names_current(const Layout& layout, const std::string& name) {
  auto current = layout.linked_folder("current");
  return current && *current == name;
}

}  // namespace

Result<Installed> install_archive(const Layout& layout, const InstallRequest& request) {
  const std::string name = version_folder_name(request.version, request.artifact_sha256);
  if (!vorlane_model::encoding::is_hex_lower(request.artifact_sha256, kDigestDigits) ||
      !is_version_folder_name(name)) {
    return fail(archive_error());
  }
  VORLANE_ASSIGN_OR_RETURN(const auto lock, lock_installations(layout));
  // What an earlier installation cut short is cleared first.
  VORLANE_TRY(clear_unlinked(layout));
  std::filesystem::path unpacked;
  bool placed = false;
  auto installed = install_steps(layout, request, name, unpacked, placed);
  // Switched (the placed folder is ours, so `current` names it only
  // through this installation's switch): a restart starts the new build
  // whatever failed after, so answering a failure would send the caller
  // down the wrong road (a receipt "install_failed" while the new build
  // runs unchecked).
  if (!installed && placed && names_current(layout, name))
    return Installed{name, std::move(installed).error()};
  if (!installed) {
    // The step's failure is the answer. What the clean-up cannot take back
    // is unlinked, and the next installation's first step removes it.
    if (!unpacked.empty()) (void)vfs::remove_tree(unpacked);
    auto current = layout.linked_folder("current");
    if (placed && current && *current != name) (void)vfs::remove_tree(layout.versions() / name);
    return fail(std::move(installed).error());
  }
  auto cleared = clear_unlinked(layout);
  if (!cleared) return Installed{name, std::move(cleared).error()};
  return Installed{name, std::nullopt};
}

Result<void> remove_unlinked_versions(const Layout& layout) {
  VORLANE_ASSIGN_OR_RETURN(const auto lock, lock_installations(layout));
  return clear_unlinked(layout);
}

}  // namespace vorlane_updater
