/*
 * Finishes or undoes a profile restore that stopped while its journal existed. recover_transition
 * reads the journal beside the profile, checks the two folder names in it, looks at which of the
 * three folders exist and has act carry out the move chosen from that. The journal is removed
 * last, so a recovery that stops midway can be run again. restore_profile_backup calls it with the
 * transition lock held, before it stages anything new.
 */
#include "vorlane_host/profile/transition_recovery.hpp"

#include "presence.hpp"
#include "vorlane_host/profile/durable_files.hpp"
#include "vorlane_host/profile/private_folder.hpp"
#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_host/profile/record_file.hpp"
#include "vorlane_host/profile/recovery_plan.hpp"
#include "vorlane_host/profile/restore_journal.hpp"
#include "vorlane_host/profile/transition_name.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

namespace stdfs = std::filesystem;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

// The name depends on the profile path alone, so the restore that writes the journal and the
// recovery that looks for it arrive at the same file.
Result<stdfs::path> journal_path(const stdfs::path& profile) {
  auto parent = parent_folder(profile);
  if (!parent) return fail(backup_invalid());
  VORLANE_ASSIGN_OR_RETURN(std::string name, profile_lock::transition_name(profile));
  return *parent / (name + ".restore.json");
}

namespace {

// A journal may only name folders of this restore: siblings of the profile
// whose names carry the restore's prefix and a UUID. Anything else came
// from somewhere else, and the recovery must not move it.
bool is_sibling_named(const stdfs::path& path, const stdfs::path& parent, std::string_view prefix) {
  auto own_parent = parent_folder(path);
  auto name = last_component(path);
  if (!own_parent || !name) return false;
  // Containment both ways means the two are the same folder; one way alone would also accept a
  // folder deeper down or higher up.
  if (!lies_within(*own_parent, parent) || !lies_within(parent, *own_parent)) return false;
  const std::string& text = name->native();
  if (!vorlane_model::text::is_valid_utf8(text) || !text.starts_with(prefix)) return false;
  // The whole rest of the name must parse as a UUID, so the bare prefix or ".vorlane-restore-old"
  // is refused.
  return vorlane_model::id::Uuid::parse_any_form(std::string_view(text).substr(prefix.size()))
      .has_value();
}

Result<void> act(RecoveryAction action, const stdfs::path& profile, const stdfs::path& staged,
                 const stdfs::path& preserved) {
  switch (action) {
    case RecoveryAction::inconsistent:
      return fail(restore_inconsistent());
    case RecoveryAction::put_back_preserved:
      return vfs::rename_replacing(preserved, profile);
    case RecoveryAction::move_staged_in:
      vfs::step("recover.preserved");
      return vfs::rename_replacing(staged, profile);
    case RecoveryAction::nothing_to_move:
      return {};
    // The profile has to be moved away before the staged copy can take its name, the same order as
    // in the restore itself.
    case RecoveryAction::swap:
      VORLANE_TRY(vfs::rename_replacing(profile, preserved));
      VORLANE_TRY(make_private_folder(preserved));
      vfs::step("recover.preserved");
      return vfs::rename_replacing(staged, profile);
  }
  return {};
}

}  // namespace

Result<void> recover_transition(const stdfs::path& profile) {
  VORLANE_ASSIGN_OR_RETURN(auto journal_file, journal_path(profile));
  VORLANE_ASSIGN_OR_RETURN(bool pending, present_no_follow(journal_file));
  if (!pending) return {};
  VORLANE_ASSIGN_OR_RETURN(std::string text, read_record_file(journal_file, kRestoreJournalLimit));
  VORLANE_ASSIGN_OR_RETURN(auto journal, parse_journal(text));
  VORLANE_ASSIGN_OR_RETURN(auto staged, journal.staged.to_path());
  VORLANE_ASSIGN_OR_RETURN(auto preserved, journal.preserved.to_path());
  auto parent = parent_folder(profile);
  if (!parent) return fail(backup_invalid());
  if (!is_sibling_named(staged, *parent, ".vorlane-restore-") ||
      !is_sibling_named(preserved, *parent, "vorlane-preserved-"))
    return fail(backup_invalid());
  // Presence tells how far the restore got. A stop between its two renames, for example, leaves no
  // profile but both other folders, with only the second rename still due.
  VORLANE_ASSIGN_OR_RETURN(bool has_profile, present_following(profile));
  VORLANE_ASSIGN_OR_RETURN(bool has_staged, present_following(staged));
  VORLANE_ASSIGN_OR_RETURN(bool has_preserved, present_following(preserved));
  auto action = recovery_action(has_profile, has_staged, has_preserved);
  // A failure returns here with the journal still in place, so the next call meets the same
  // restore again.
  VORLANE_TRY(act(action, profile, staged, preserved));
  vfs::step("recover.moved_in");
  // The moves are synced before the journal goes; the other way round, a power loss could undo a
  // move with no record left of it.
  VORLANE_TRY(sync_dir(*parent));
  VORLANE_TRY(vfs::as_result(vfs::file_system().unlink(journal_file)));
  vfs::step("recover.journal_removed");
  return sync_dir(*parent);
}

}  // namespace vorlane_host::profile_upgrade
