#include "vorlane_host/profile/restore.hpp"

#include <limits>

#include "vorlane_host/profile/absolute_profile.hpp"
#include "vorlane_host/profile/backup_verification.hpp"
#include "vorlane_host/profile/durable_files.hpp"
#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_host/profile/profile_lock.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_host/profile/restore_journal.hpp"
#include "vorlane_host/profile/transition_recovery.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_storage/catalog/schema.hpp"
#include "vorlane_storage/user_data/user_data.hpp"

namespace vorlane_host::profile_upgrade {

namespace stdfs = std::filesystem;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::fs::FileSystem;
using vorlane_module_contracts::wire::NativePathV1;

namespace {

struct RestorePaths {
  stdfs::path profile;
  stdfs::path parent;
  stdfs::path staged;
  stdfs::path preserved;
  stdfs::path journal;
};

// A profile this build cannot open would be swapped in only to fail at the
// next start, with the working profile already set aside.
Result<void> check_openable(const ProfileBackupReceipt& receipt) {
  if (receipt.library_schema > vorlane_storage::catalog::kLibrarySchemaVersion ||
      receipt.user_schema > vorlane_storage::user_data::kUserSchemaVersion)
    return fail(newer_profile_schema());
  return {};
}

Result<void> check_space(FileSystem& files, const stdfs::path& parent,
                         const ProfileBackupReceipt& receipt) {
  std::uint64_t need = kRestoreSpareBytes;
  for (const auto& file : receipt.files) {
    if (file.bytes > std::numeric_limits<std::uint64_t>::max() - need)
      return fail(backup_invalid());
    need += file.bytes;
  }
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t available, files.available_space(parent));
  if (available < need) return fail(restore_space_insufficient());
  return {};
}

Result<void> copy_and_verify(FileSystem& files, const stdfs::path& backup,
                             const stdfs::path& staged, const ProfileBackupReceipt& receipt) {
  for (const auto& listed : receipt.files) {
    VORLANE_ASSIGN_OR_RETURN(auto relative, listed.relative_path.to_path());
    VORLANE_TRY(copy_tree(files, backup / relative, staged / relative));
  }
  files.step("restore.files_copied");
  // The copy is what will become the profile: it is hashed again, not the
  // backup trusted to have been read back right.
  VORLANE_TRY(verify_backup_files(files, staged, receipt));
  files.step("restore.staged_verified");
  VORLANE_TRY(sync_tree(files, staged));
  files.step("restore.staged_flushed");
  return {};
}

// Steps 10 to 13. Until the journal exists nothing points at the staged
// copy, so a failure removes it rather than leaving a whole library behind.
Result<void> stage(FileSystem& files, const stdfs::path& backup, const RestorePaths& paths,
                   const ProfileBackupReceipt& receipt) {
  VORLANE_TRY(files.create_private_directory(paths.staged));
  files.step("restore.staged_created");
  auto staged = copy_and_verify(files, backup, paths.staged, receipt);
  if (!staged) (void)files.remove_tree(paths.staged);  // best effort; the failure is returned
  return staged;
}

// The journal appears whole or not at all: written beside its name, flushed,
// then moved to a name that must still be free.
Result<void> write_journal(FileSystem& files, const RestorePaths& paths) {
  VORLANE_ASSIGN_OR_RETURN(auto staged, NativePathV1::from_path(paths.staged));
  VORLANE_ASSIGN_OR_RETURN(auto preserved, NativePathV1::from_path(paths.preserved));
  stdfs::path temporary = paths.journal;
  temporary += "." + random_letters_and_digits() + ".tmp";
  auto written = write_synced(files, temporary, journal_text({staged, preserved}));
  if (written) written = files.rename_exclusive(temporary, paths.journal);
  if (!written) {
    (void)files.remove_file(temporary);  // best effort; nothing refers to it
    return written;
  }
  files.step("restore.journal_written");
  return {};
}

// Steps 14 to 18; from the journal on, a failure is finished or undone by
// the next recovery.
Result<void> swap(FileSystem& files, const RestorePaths& paths) {
  auto journal = write_journal(files, paths);
  if (!journal) {
    (void)files.remove_tree(paths.staged);  // best effort: no journal names it
    return journal;
  }
  VORLANE_TRY(sync_dir(files, paths.parent));
  VORLANE_TRY(files.rename(paths.profile, paths.preserved));
  VORLANE_TRY(files.chmod(paths.preserved, 0700));
  VORLANE_TRY(sync_dir(files, paths.parent));
  files.step("restore.profile_preserved");
  VORLANE_TRY(files.rename(paths.staged, paths.profile));
  VORLANE_TRY(sync_dir(files, paths.parent));
  files.step("restore.staged_moved_in");
  VORLANE_TRY(files.remove_file(paths.journal));
  VORLANE_TRY(sync_dir(files, paths.parent));
  files.step("restore.journal_removed");
  return {};
}

Result<RestorePaths> restore_paths(const stdfs::path& profile) {
  auto parent = parent_folder(profile);
  if (!parent) return fail(backup_invalid());
  VORLANE_ASSIGN_OR_RETURN(auto journal, journal_path(profile));
  std::string uuid = vorlane_model::id::new_uuid_v4_text();
  return RestorePaths{profile, *parent, *parent / (".vorlane-restore-" + uuid),
                      *parent / ("vorlane-preserved-" + uuid), std::move(journal)};
}

}  // namespace

Result<RestoredProfile> restore_profile_backup(FileSystem& files, const stdfs::path& profile_path,
                                               const stdfs::path& backup) {
  VORLANE_ASSIGN_OR_RETURN(auto profile, absolute_profile(files, profile_path));
  VORLANE_ASSIGN_OR_RETURN(auto transition, profile_lock::transition_lock(files, profile));
  VORLANE_TRY(recover_transition(files, profile));
  // Both locks are held until this function returns, whatever the outcome.
  VORLANE_ASSIGN_OR_RETURN(auto locks, profile_lock::profile_lock_with_transition(
                                           files, profile, std::move(transition)));
  if (files.lstat(profile / "modules")) return fail(module_root_inside_profile());
  VORLANE_ASSIGN_OR_RETURN(auto receipt, read_profile_backup(files, backup));
  VORLANE_TRY(check_openable(receipt));
  VORLANE_ASSIGN_OR_RETURN(auto paths, restore_paths(profile));
  VORLANE_TRY(check_space(files, paths.parent, receipt));
  VORLANE_TRY(stage(files, backup, paths, receipt));
  VORLANE_TRY(swap(files, paths));
  return RestoredProfile{paths.preserved, receipt.backup_id, receipt.created_unix_seconds};
}

Result<RestoredProfile> restore_profile_backup(const stdfs::path& profile,
                                               const stdfs::path& backup) {
  return restore_profile_backup(vorlane_model::fs::system_file_system(), profile, backup);
}

}  // namespace vorlane_host::profile_upgrade
