#include "vorlane_host/profile/backup.hpp"

#include <chrono>
#include <limits>
#include <set>

#include "vorlane_host/profile/durable_files.hpp"
#include "vorlane_host/profile/private_folder.hpp"
#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_host/profile/transition_name.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_host::profile_upgrade {

namespace stdfs = std::filesystem;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::fs::FileKind;
using vorlane_model::fs::FileSystem;
using vorlane_module_contracts::manifest::ModuleRef;

namespace {

Result<stdfs::path> backup_root(FileSystem& files, const stdfs::path& profile,
                                const stdfs::path& parent, const BackupOptions& options) {
  stdfs::path root;
  if (options.backup_root) {
    root = *options.backup_root;
  } else {
    VORLANE_ASSIGN_OR_RETURN(std::string name, profile_lock::transition_name(profile));
    root = parent / (name + ".backups");
  }
  VORLANE_TRY(ensure_private_folder(files, root));
  VORLANE_ASSIGN_OR_RETURN(auto canonical, files.canonical(root));
  // Through links too: the resolved root must not reach into the profile.
  auto resolved_profile = files.canonical(profile);
  if (lies_within(canonical, profile) ||
      (resolved_profile && lies_within(canonical, *resolved_profile)))
    return fail(backup_location_inside_profile());
  return canonical;
}

Result<void> check_space(FileSystem& files, const stdfs::path& profile, const stdfs::path& root,
                         const BackupOptions& options) {
  std::uint64_t need = kBackupSpareBytes;
  for (const char* name : {"library.sqlite", "library.sqlite-wal", "user.sqlite", "user.sqlite-wal",
                           "packages", "staging"}) {
    VORLANE_ASSIGN_OR_RETURN(std::uint64_t bytes, tree_bytes(files, profile / name));
    if (bytes > std::numeric_limits<std::uint64_t>::max() - need) return fail(backup_invalid());
    need += bytes;
  }
  if (options.available_space && *options.available_space < need)
    return fail(backup_space_insufficient());
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t available, files.available_space(root));
  if (available < need) return fail(backup_space_insufficient());
  return {};
}

Result<std::string> unix_seconds_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  if (seconds < 0) return fail(backup_invalid());
  return std::to_string(seconds);
}

// Steps 8 to 16: the copies and the receipt inside the temporary folder.
Result<ProfileBackupReceipt> assemble(
    FileSystem& files, const stdfs::path& profile, const stdfs::path& temporary,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
    std::string backup_id) {
  VORLANE_TRY(copy_database(files, profile / "library.sqlite", temporary / "library.sqlite"));
  VORLANE_TRY(copy_database(files, profile / "user.sqlite", temporary / "user.sqlite"));
  files.step("backup.databases_copied");
  for (const char* tree : {"packages", "staging"}) {
    if (!files.lstat(profile / tree)) continue;
    VORLANE_TRY(copy_tree(files, profile / tree, temporary / tree));
  }
  files.step("backup.trees_copied");
  ProfileBackupReceipt receipt;
  receipt.backup_id = std::move(backup_id);
  VORLANE_TRY(collect_files(files, temporary, temporary, receipt.files));
  VORLANE_ASSIGN_OR_RETURN(receipt.packages, package_refs(files, temporary / "packages"));
  VORLANE_ASSIGN_OR_RETURN(receipt.modules, module_refs(files, temporary / "library.sqlite"));
  VORLANE_ASSIGN_OR_RETURN(receipt.created_unix_seconds, unix_seconds_now());
  receipt.core_version = capabilities.core_version.text();
  VORLANE_ASSIGN_OR_RETURN(receipt.library_schema, schema(files, temporary / "library.sqlite"));
  VORLANE_ASSIGN_OR_RETURN(receipt.user_schema, schema(files, temporary / "user.sqlite"));
  VORLANE_TRY(write_synced(files, temporary / "backup.json", receipt_text(receipt)));
  files.step("backup.receipt_written");
  return receipt;
}

// Steps 8 to 18; the temporary folder is removed when any of them fails.
Result<ProfileBackup> fill_and_publish(
    FileSystem& files, const stdfs::path& profile, const stdfs::path& root,
    const stdfs::path& temporary,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities) {
  std::string backup_id = vorlane_model::id::new_uuid_v4_text();
  auto receipt = assemble(files, profile, temporary, capabilities, backup_id);
  auto published = receipt ? sync_tree(files, temporary) : Result<void>();
  if (receipt && published) {
    files.step("backup.tree_flushed");
    published = files.rename(temporary, root / backup_id);
  }
  if (!receipt || !published) {
    (void)files.remove_tree(temporary);  // best effort: the failure is what matters
    return std::unexpected(receipt ? published.error() : receipt.error());
  }
  files.step("backup.renamed");
  return ProfileBackup{std::move(*receipt), root / backup_id};
}

}  // namespace

Result<ProfileBackup> backup_locked(
    FileSystem& files, const stdfs::path& profile,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
    const BackupOptions& options) {
  auto parent = parent_folder(profile);
  if (!parent) return fail(backup_invalid());
  VORLANE_ASSIGN_OR_RETURN(auto root, backup_root(files, profile, *parent, options));
  files.step("backup.root_ready");
  VORLANE_TRY(check_space(files, profile, root, options));
  stdfs::path temporary = root / (".profile-backup-" + random_letters_and_digits());
  VORLANE_TRY(files.create_private_directory(temporary));
  files.step("backup.temporary_created");
  VORLANE_ASSIGN_OR_RETURN(auto backup,
                           fill_and_publish(files, profile, root, temporary, capabilities));
  VORLANE_TRY(sync_dir(files, root));
  files.step("backup.root_flushed");
  return backup;
}

Result<void> collect_files(FileSystem& files, const stdfs::path& root, const stdfs::path& folder,
                           std::vector<ProfileBackupFile>& list) {
  VORLANE_ASSIGN_OR_RETURN(auto names, files.list(folder));
  for (const auto& name : names) {
    stdfs::path path = folder / name;
    VORLANE_ASSIGN_OR_RETURN(auto info, files.lstat(path));
    if (info.kind == FileKind::directory) {
      VORLANE_TRY(collect_files(files, root, path, list));
      continue;
    }
    if (info.kind != FileKind::regular || !lies_within(path, root)) return fail(backup_invalid());
    VORLANE_ASSIGN_OR_RETURN(auto hash, hash_file(files, path));
    VORLANE_ASSIGN_OR_RETURN(auto relative, vorlane_module_contracts::wire::NativePathV1::from_path(
                                                path.lexically_relative(root)));
    list.push_back({std::move(relative), hash.bytes, std::move(hash.sha256)});
  }
  return {};
}

namespace {

// The names of a folder's entries, each of which must be a folder.
Result<std::vector<std::string>> subfolders(FileSystem& files, const stdfs::path& folder) {
  VORLANE_ASSIGN_OR_RETURN(auto names, files.list(folder));
  for (const auto& name : names) {
    VORLANE_ASSIGN_OR_RETURN(auto info, files.lstat(folder / name));
    if (info.kind != FileKind::directory || !vorlane_model::text::is_valid_utf8(name))
      return fail(backup_invalid());
  }
  return names;
}

}  // namespace

Result<std::vector<ProfilePackageRef>> package_refs(FileSystem& files,
                                                    const stdfs::path& packages) {
  std::vector<ProfilePackageRef> refs;
  if (!files.lstat(packages)) return refs;
  VORLANE_ASSIGN_OR_RETURN(auto dictionaries, subfolders(files, packages));
  for (const auto& dictionary : dictionaries) {
    VORLANE_ASSIGN_OR_RETURN(auto versions, subfolders(files, packages / dictionary));
    for (auto& version : versions) refs.push_back({dictionary, std::move(version)});
  }
  return refs;
}

Result<std::vector<ModuleRef>> module_refs(FileSystem& files, const stdfs::path& catalog) {
  if (!files.lstat(catalog)) return std::vector<ModuleRef>();
  namespace sqlite = vorlane_storage::sqlite;
  VORLANE_ASSIGN_OR_RETURN(
      auto connection,
      sqlite::Connection::open(catalog, {.read_only = true, .create = false}).app());
  VORLANE_ASSIGN_OR_RETURN(
      auto rows, connection
                     .prepare("SELECT data FROM jobs WHERE "
                              "json_extract(data,'$.import_binding.binding_kind')='module'")
                     .app());
  std::set<ModuleRef> refs;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool has_row, rows.step().app());
    if (!has_row) break;
    VORLANE_ASSIGN_OR_RETURN(auto data, vorlane_model::json::parse_value(rows.text(0)));
    vorlane_model::json::Value ref;
    if (data.is_object() && data.contains("import_binding") && data["import_binding"].is_object())
      ref = data["import_binding"].value("module_ref", vorlane_model::json::Value());
    VORLANE_ASSIGN_OR_RETURN(auto module, vorlane_model::json::from_value<ModuleRef>(ref));
    refs.insert(std::move(module));
  }
  return std::vector<ModuleRef>(refs.begin(), refs.end());
}

}  // namespace vorlane_host::profile_upgrade
