#include "vorlane_host/profile/restore.hpp"

#include <limits>

#include "presence.hpp"
#include "vorlane_host/profile/absolute_profile.hpp"
#include "vorlane_host/profile/backup_verification.hpp"
#include "vorlane_host/profile/durable_files.hpp"
#include "vorlane_host/profile/hashed_copy.hpp"
#include "vorlane_host/profile/private_folder.hpp"
#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_host/profile/profile_lock.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_host/profile/restore_journal.hpp"
#include "vorlane_host/profile/transition_recovery.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/free_space.hpp"
#include "vorlane_model/fs/remove_tree.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_model/id/random_text.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_storage/catalog/schema.hpp"
#include "vorlane_storage/user_data/user_data.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

namespace stdfs = std::filesystem;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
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

Result<void> check_space(const stdfs::path& parent, const ProfileBackupReceipt& receipt) {
  std::uint64_t need = kRestoreSpareBytes;
  for (const auto& file : receipt.files) {
    if (file.bytes > std::numeric_limits<std::uint64_t>::max() - need)
      return fail(backup_invalid());
    need += file.bytes;
  }
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t available, vfs::free_space(parent));
  if (available < need) return fail(restore_space_insufficient());
  return {};
}

// The backup is read once: each listed file is hashed on its way into the
// copy, and the copy holds exactly the bytes that were hashed.
Result<void> copy_listed(const stdfs::path& backup, const stdfs::path& staged,
                         const ProfileBackupReceipt& receipt,
                         const std::vector<stdfs::path>& listed) {
  stdfs::path made;  // the folder the previous file went into
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const stdfs::path destination = staged / listed[i];
    if (destination.parent_path() != made) {
      made = destination.parent_path();
      VORLANE_TRY(vfs::create_folders(made));
    }
    VORLANE_ASSIGN_OR_RETURN(auto hash, copy_file_hashed(backup / listed[i], destination));
    VORLANE_TRY(check_listed_hash(hash, receipt.files[i]));
    vfs::step("copy_tree.file_copied");
  }
  return {};
}

Result<void> copy_and_verify(const stdfs::path& backup, const stdfs::path& staged,
                             const ProfileBackupReceipt& receipt,
                             const std::vector<stdfs::path>& listed) {
  // Opened before the first copy, so that it reports every write-back
  // failure of the copies.
  VORLANE_ASSIGN_OR_RETURN(auto flush, vfs::FileSystemFlush::open(staged));
  VORLANE_TRY(copy_listed(backup, staged, receipt, listed));
  vfs::step("restore.files_copied");
  VORLANE_TRY(check_schemas(staged, receipt));
  vfs::step("restore.staged_verified");
  VORLANE_TRY(flush_new_tree(flush, staged));
  vfs::step("restore.staged_flushed");
  return {};
}

// Steps 10 to 13. Until the journal exists nothing points at the staged
// copy, so a failure removes it rather than leaving a whole library behind.
Result<void> stage(const stdfs::path& backup, const RestorePaths& paths,
                   const ProfileBackupReceipt& receipt, const std::vector<stdfs::path>& listed) {
  VORLANE_TRY(vfs::create_private_folder(paths.staged));
  vfs::step("restore.staged_created");
  auto staged = copy_and_verify(backup, paths.staged, receipt, listed);
  if (!staged) (void)vfs::remove_tree(paths.staged);  // best effort; the failure is returned
  return staged;
}

// The journal appears whole or not at all: written beside its name, flushed,
// then moved to a name that must still be free.
Result<void> write_journal(const RestorePaths& paths) {
  VORLANE_ASSIGN_OR_RETURN(auto staged, NativePathV1::from_path(paths.staged));
  VORLANE_ASSIGN_OR_RETURN(auto preserved, NativePathV1::from_path(paths.preserved));
  stdfs::path temporary = paths.journal;
  temporary += "." + vorlane_model::id::random_letters_and_digits() + ".tmp";
  auto written = write_synced(temporary, journal_text({staged, preserved}));
  if (written) written = vfs::rename_exclusive(temporary, paths.journal);
  if (!written) {
    (void)vfs::as_result(
        vfs::file_system().unlink(temporary));  // best effort; nothing refers to it
    return written;
  }
  vfs::step("restore.journal_written");
  return {};
}

// Steps 14 to 18; from the journal on, a failure is finished or undone by
// the next recovery.
Result<void> swap(const RestorePaths& paths) {
  auto journal = write_journal(paths);
  if (!journal) {
    (void)vfs::remove_tree(paths.staged);  // best effort: no journal names it
    return journal;
  }
  VORLANE_TRY(sync_dir(paths.parent));
  VORLANE_TRY(vfs::rename_replacing(paths.profile, paths.preserved));
  VORLANE_TRY(make_private_folder(paths.preserved));
  VORLANE_TRY(sync_dir(paths.parent));
  vfs::step("restore.profile_preserved");
  VORLANE_TRY(vfs::rename_replacing(paths.staged, paths.profile));
  VORLANE_TRY(sync_dir(paths.parent));
  vfs::step("restore.staged_moved_in");
  VORLANE_TRY(vfs::as_result(vfs::file_system().unlink(paths.journal)));
  VORLANE_TRY(sync_dir(paths.parent));
  vfs::step("restore.journal_removed");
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

Result<RestoredProfile> restore_profile_backup(const stdfs::path& profile_path,
                                               const stdfs::path& backup) {
  VORLANE_ASSIGN_OR_RETURN(auto profile, absolute_profile(profile_path));
  VORLANE_ASSIGN_OR_RETURN(auto transition, profile_lock::transition_lock(profile));
  VORLANE_TRY(recover_transition(profile));
  // Both locks are held until this function returns, whatever the outcome.
  VORLANE_ASSIGN_OR_RETURN(
      auto locks, profile_lock::profile_lock_with_transition(profile, std::move(transition)));
  VORLANE_ASSIGN_OR_RETURN(bool module_root, present_no_follow(profile / "modules"));
  if (module_root) return fail(module_root_inside_profile());
  VORLANE_ASSIGN_OR_RETURN(auto receipt, read_backup_receipt(backup));
  // Everything but the bytes is checked before anything is staged; the
  // bytes are checked as they are copied.
  VORLANE_ASSIGN_OR_RETURN(auto listed, check_listed_paths(backup, receipt));
  VORLANE_TRY(check_openable(receipt));
  VORLANE_ASSIGN_OR_RETURN(auto paths, restore_paths(profile));
  VORLANE_TRY(check_space(paths.parent, receipt));
  VORLANE_TRY(stage(backup, paths, receipt, listed));
  VORLANE_TRY(swap(paths));
  return RestoredProfile{paths.preserved, receipt.backup_id, receipt.created_unix_seconds};
}

}  // namespace vorlane_host::profile_upgrade
