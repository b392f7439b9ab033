/*
 * Makes a backup of a profile in a private temporary folder and publishes it with a rename. The
 * databases are copied first, then the package and staging trees; the receipt is built from those
 * copies and written last. The tree is flushed before the rename and the backup root after it, so
 * the final name stands for a complete backup. The collecting functions at the end read a folder's
 * files, packages and modules for the receipt.
 */
#include "vorlane_host/profile/backup.hpp"

#include <chrono>
#include <limits>
#include <set>

#include "folder_names.hpp"
#include "presence.hpp"
#include "vorlane_host/profile/durable_files.hpp"
#include "vorlane_host/profile/private_folder.hpp"
#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_host/profile/receipt_limit.hpp"
#include "vorlane_host/profile/transition_name.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/free_space.hpp"
#include "vorlane_model/fs/remove_tree.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

namespace stdfs = std::filesystem;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleRef;

namespace {

Result<stdfs::path> backup_root(const stdfs::path& profile, const stdfs::path& parent,
                                const BackupOptions& options) {
  stdfs::path root;
  if (options.backup_root) {
    root = *options.backup_root;
  } else {
    VORLANE_ASSIGN_OR_RETURN(std::string name, profile_lock::transition_name(profile));
    // The default root is a sibling of the profile: a transition name of "main" gives
    // "main.backups" in the same parent.
    root = parent / (name + ".backups");
  }
  // The folder has to exist before its path can be resolved below.
  VORLANE_TRY(ensure_private_folder(root));
  VORLANE_ASSIGN_OR_RETURN(auto canonical, vfs::canonical_path(root));
  // Through links too: the resolved root must not reach into the profile.
  VORLANE_ASSIGN_OR_RETURN(auto resolved_profile, vfs::canonical_path(profile));
  if (lies_within(canonical, profile) || lies_within(canonical, resolved_profile))
    return fail(backup_location_inside_profile());
  return canonical;
}

// Adds the sizes of the databases, their write-ahead logs and both trees to a fixed spare amount,
// and refuses when the root's file system has less.
Result<void> check_space(const stdfs::path& profile, const stdfs::path& root,
                         const BackupOptions& options) {
  std::uint64_t need = kBackupSpareBytes;
  for (const char* name : {"library.sqlite", "library.sqlite-wal", "user.sqlite", "user.sqlite-wal",
                           "packages", "staging"}) {
    VORLANE_ASSIGN_OR_RETURN(std::uint64_t bytes, tree_bytes(profile / name));
    // Compared by subtraction because the sum itself could wrap. On a scale ending at 255, with
    // need at 200, a size of 60 is refused since 60 is more than 55.
    if (bytes > std::numeric_limits<std::uint64_t>::max() - need) return fail(backup_invalid());
    need += bytes;
  }
  // The given figure can only tighten the check, as the real free space is tested afterwards as
  // well.
  if (options.available_space && *options.available_space < need)
    return fail(backup_space_insufficient());
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t available, vfs::free_space(root));
  if (available < need) return fail(backup_space_insufficient());
  return {};
}

Result<std::string> unix_seconds_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // A clock set before 1970 gives a negative count, which is refused instead of being written to
  // the receipt.
  if (seconds < 0) return fail(backup_invalid());
  return std::to_string(seconds);
}

// A receipt the reader would refuse must not make a backup that reports
// success. The reader's bound also counts `backup.json` itself, so it is
// never below this one.
Result<void> check_readable(const stdfs::path& temporary, std::string_view text) {
  VORLANE_ASSIGN_OR_RETURN(std::size_t limit, receipt_size_limit(temporary));
  if (text.size() > limit) return fail(backup_invalid());
  return {};
}

// Reads everything from the copies, not from the live profile, so the receipt describes what the
// backup really holds.
Result<ProfileBackupReceipt> describe(
    const stdfs::path& temporary,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
    std::string backup_id, const CopiedHashes& copied) {
  ProfileBackupReceipt receipt;
  receipt.backup_id = std::move(backup_id);
  // Runs before backup.json is written, so the receipt does not list itself.
  VORLANE_TRY(collect_files(temporary, temporary, receipt.files, copied));
  VORLANE_ASSIGN_OR_RETURN(receipt.packages, package_refs(temporary / "packages"));
  VORLANE_ASSIGN_OR_RETURN(receipt.modules, module_refs(temporary / "library.sqlite"));
  VORLANE_ASSIGN_OR_RETURN(receipt.created_unix_seconds, unix_seconds_now());
  receipt.core_version = capabilities.core_version.text();
  VORLANE_ASSIGN_OR_RETURN(receipt.library_schema, schema(temporary / "library.sqlite"));
  VORLANE_ASSIGN_OR_RETURN(receipt.user_schema, schema(temporary / "user.sqlite"));
  return receipt;
}

// Steps 8 to 16: the copies and the receipt inside the temporary folder.
Result<ProfileBackupReceipt> assemble(
    const stdfs::path& profile, const stdfs::path& temporary,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
    std::string backup_id) {
  VORLANE_TRY(copy_database(profile / "library.sqlite", temporary / "library.sqlite"));
  VORLANE_TRY(copy_database(profile / "user.sqlite", temporary / "user.sqlite"));
  vfs::step("backup.databases_copied");
  // Filled while the trees are copied, so collect_files need not read those files a second time.
  // The databases are copied without it.
  CopiedHashes copied;
  for (const char* tree : {"packages", "staging"}) {
    VORLANE_ASSIGN_OR_RETURN(bool present, present_no_follow(profile / tree));
    // A profile without this tree is valid; the backup then has no such folder either.
    if (!present) continue;
    VORLANE_TRY(copy_tree_hashed(profile / tree, temporary / tree, copied));
  }
  vfs::step("backup.trees_copied");
  VORLANE_ASSIGN_OR_RETURN(auto receipt,
                           describe(temporary, capabilities, std::move(backup_id), copied));
  std::string text = receipt_text(receipt);
  VORLANE_TRY(check_readable(temporary, text));
  VORLANE_TRY(write_synced(temporary / "backup.json", text));
  vfs::step("backup.receipt_written");
  return receipt;
}

// Steps 8 to 18; the temporary folder is removed when any of them fails.
// The flush is opened before the first copy, so that it reports every
// write-back failure of the copies.
Result<ProfileBackup> fill_and_publish(
    const stdfs::path& profile, const stdfs::path& root, const stdfs::path& temporary,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities) {
  // Chosen here because the same id goes into the receipt and names the published folder.
  std::string backup_id = vorlane_model::id::new_uuid_v4_text();
  auto flush = vfs::FileSystemFlush::open(temporary);
  // When the flush cannot be opened, its error takes the receipt's place and nothing is copied.
  auto receipt = flush ? assemble(profile, temporary, capabilities, backup_id)
                       : Result<ProfileBackupReceipt>(std::unexpected(flush.error()));
  // Without a receipt this is a placeholder success, so the conditions below have to test both
  // results.
  auto published = receipt ? flush_new_tree(*flush, temporary) : Result<void>();
  if (receipt && published) {
    vfs::step("backup.tree_flushed");
    // Comes after the flush: the final name must not appear while the contents may still be
    // unwritten.
    published = vfs::rename_replacing(temporary, root / backup_id);
  }
  if (!receipt || !published) {
    (void)vfs::remove_tree(temporary);  // best effort: the failure is what matters
    // A receipt that exists means the flush or the rename failed, so that error is the one to
    // report.
    return std::unexpected(receipt ? published.error() : receipt.error());
  }
  vfs::step("backup.renamed");
  return ProfileBackup{std::move(*receipt), root / backup_id};
}

}  // namespace

// The root is prepared before the space check, which measures the root's file system, and the
// temporary folder is created inside the root so that publishing is a rename within one folder.
Result<ProfileBackup> backup_locked(
    const stdfs::path& profile,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
    const BackupOptions& options) {
  auto parent = parent_folder(profile);
  if (!parent) return fail(backup_invalid());
  VORLANE_ASSIGN_OR_RETURN(auto root, backup_root(profile, *parent, options));
  vfs::step("backup.root_ready");
  VORLANE_TRY(check_space(profile, root, options));
  VORLANE_ASSIGN_OR_RETURN(auto temporary,
                           vfs::create_private_temp_folder(root, ".profile-backup-"));
  vfs::step("backup.temporary_created");
  VORLANE_ASSIGN_OR_RETURN(auto backup, fill_and_publish(profile, root, temporary, capabilities));
  // Makes the rename itself durable. If this fails the caller gets an error although the backup
  // already stands under its final name.
  VORLANE_TRY(sync_dir(root));
  vfs::step("backup.root_flushed");
  return backup;
}

// Descends into subfolders and appends one entry for each regular file. Empty folders leave no
// trace in the list.
Result<void> collect_files(const stdfs::path& root, const stdfs::path& folder,
                           std::vector<ProfileBackupFile>& list, const CopiedHashes& copied) {
  VORLANE_ASSIGN_OR_RETURN(auto names, folder_names(folder));
  for (const auto& name : names) {
    stdfs::path path = folder / name;
    // Does not follow links, so a symbolic link is seen as itself and refused below, like sockets
    // and other special files.
    VORLANE_ASSIGN_OR_RETURN(auto info, vfs::as_result(vfs::file_system().lstat(path)));
    if (S_ISDIR(info.st_mode)) {
      VORLANE_TRY(collect_files(root, path, list, copied));
      continue;
    }
    if (!S_ISREG(info.st_mode) || !lies_within(path, root)) return fail(backup_invalid());
    auto known = copied.find(path.native());
    // A hash known from copying is reused; otherwise the file is read now.
    VORLANE_ASSIGN_OR_RETURN(
        auto hash, known != copied.end() ? Result<FileHash>(known->second) : hash_file(path));
    // Stored relative to the root: /b/tmp/packages/d/1/x with root /b/tmp becomes packages/d/1/x,
    // which stays right after the folder is renamed.
    VORLANE_ASSIGN_OR_RETURN(auto relative, vorlane_module_contracts::wire::NativePathV1::from_path(
                                                path.lexically_relative(root)));
    list.push_back({std::move(relative), hash.bytes, std::move(hash.sha256)});
  }
  return {};
}

namespace {

// The names of a folder's entries, each of which must be a folder.
Result<std::vector<std::string>> subfolders(const stdfs::path& folder) {
  VORLANE_ASSIGN_OR_RETURN(auto names, folder_names(folder));
  for (const auto& name : names) {
    VORLANE_ASSIGN_OR_RETURN(auto info, vfs::as_result(vfs::file_system().lstat(folder / name)));
    // The names become ids in the receipt's text, so one that is not valid UTF-8 is refused.
    if (!S_ISDIR(info.st_mode) || !vorlane_model::text::is_valid_utf8(name))
      return fail(backup_invalid());
  }
  return names;
}

}  // namespace

// Expects two levels, dictionary and then version: packages/d with subfolders 1 and 2 gives two
// references. A dictionary folder without versions adds none, and a missing packages folder gives
// an empty list.
Result<std::vector<ProfilePackageRef>> package_refs(const stdfs::path& packages) {
  std::vector<ProfilePackageRef> refs;
  VORLANE_ASSIGN_OR_RETURN(bool present, present_no_follow(packages));
  if (!present) return refs;
  VORLANE_ASSIGN_OR_RETURN(auto dictionaries, subfolders(packages));
  for (const auto& dictionary : dictionaries) {
    VORLANE_ASSIGN_OR_RETURN(auto versions, subfolders(packages / dictionary));
    for (auto& version : versions) refs.push_back({dictionary, std::move(version)});
  }
  return refs;
}

// Finds the modules named by import jobs in the catalog's jobs table. A missing catalog gives an
// empty list.
Result<std::vector<ModuleRef>> module_refs(const stdfs::path& catalog) {
  VORLANE_ASSIGN_OR_RETURN(bool present, present_no_follow(catalog));
  if (!present) return std::vector<ModuleRef>();
  namespace sqlite = vorlane_storage::sqlite;
  // Opened read-only and without creation, so that reading does not add a new database to the
  // folder.
  VORLANE_ASSIGN_OR_RETURN(
      auto connection,
      sqlite::Connection::open(catalog, {.read_only = true, .create = false}).app());
  VORLANE_ASSIGN_OR_RETURN(
      auto rows, connection
                     .prepare("SELECT data FROM jobs WHERE "
                              "json_extract(data,'$.import_binding.binding_kind')='module'")
                     .app());
  // Several jobs may name the same module; the set keeps one of each and fixes the order of the
  // result.
  std::set<ModuleRef> refs;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool has_row, rows.step().app());
    if (!has_row) break;
    VORLANE_ASSIGN_OR_RETURN(auto data, vorlane_model::json::parse_value(rows.text(0)));
    vorlane_model::json::Value ref;
    // A row of another shape leaves ref at its default, which from_value then judges like any
    // other value; the row is not skipped here.
    if (data.is_object() && data.contains("import_binding") && data["import_binding"].is_object())
      ref = data["import_binding"].value("module_ref", vorlane_model::json::Value());
    VORLANE_ASSIGN_OR_RETURN(auto module, vorlane_model::json::from_value<ModuleRef>(ref));
    refs.insert(std::move(module));
  }
  return std::vector<ModuleRef>(refs.begin(), refs.end());
}

}  // namespace vorlane_host::profile_upgrade
