/*
 * Copies a profile to a new place and commits the move through the caller's callback. The copy is
 * built in a temporary folder beside the target, its stored jobs are pointed at the target's
 * staging folder, and only a flushed tree is renamed into place. When a later step fails, the new
 * tree is removed as far as possible. The old profile is not deleted here.
 */
#include "vorlane_host/profile/relocation.hpp"

#include "folder_names.hpp"
#include "vorlane_host/profile/absolute_profile.hpp"
#include "vorlane_host/profile/durable_files.hpp"
#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_host/profile/profile_lock.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/remove_tree.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_module_contracts/worker/stored_source.hpp"
#include "vorlane_storage/catalog/catalog.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

namespace stdfs = std::filesystem;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::json::Value;

namespace {

// Paths into the old staging area follow the profile; others stay.
struct PathMove {
  stdfs::path old_staging;
  stdfs::path new_staging;

  // With old /p/staging and new /t/staging, /p/staging/x/main becomes /t/staging/x/main, while
  // /p/other/main and /p/staging2/main stay as they are.
  void apply(stdfs::path& path) const {
    if (!lies_within(path, old_staging)) return;
    path = new_staging / path.lexically_relative(old_staging);
  }
};

Result<Value> rewrite_job(Value job, const PathMove& move) {
  namespace contracts = vorlane_module_contracts::import;
  if (!job.is_object()) return fail("invalid_data", vorlane_model::error::kInvalidDataMessage);
  VORLANE_ASSIGN_OR_RETURN(auto source,
                           contracts::source_codec::deserialize(job.value("source", Value())));
  // A job may have no source; its fingerprints are then still rewritten.
  if (source) {
    move.apply(source->main);
    move.apply(source->scratch_dir);
    for (auto& attachment : source->attachments) move.apply(attachment);
  }
  VORLANE_ASSIGN_OR_RETURN(auto fingerprints, contracts::fingerprints_codec::deserialize(
                                                  job.value("sources", Value::array())));
  for (auto& fingerprint : fingerprints) move.apply(fingerprint.path);
  // Both members are written back even if the stored job had neither.
  VORLANE_ASSIGN_OR_RETURN(job["source"], contracts::source_codec::serialize(source));
  VORLANE_ASSIGN_OR_RETURN(job["sources"], contracts::fingerprints_codec::serialize(fingerprints));
  return job;
}

// Steps 10 to 12: every stored job of the copy is saved again, changed or
// not, so the copy holds only records in the current form.
Result<void> rewrite_jobs(const stdfs::path& copy, const PathMove& move) {
  VORLANE_ASSIGN_OR_RETURN(auto catalog, vorlane_storage::catalog::Catalog::open(copy));
  VORLANE_ASSIGN_OR_RETURN(auto jobs, catalog.jobs());
  for (auto& job : jobs) {
    if (!job.is_object() || !job.contains("job_id") || !job["job_id"].is_string())
      return fail("invalid_data", vorlane_model::error::kInvalidDataMessage);
    // Copied out first because the job itself is moved into rewrite_job on the next line.
    std::string job_id = job["job_id"].get<std::string>();
    VORLANE_ASSIGN_OR_RETURN(auto rewritten, rewrite_job(std::move(job), move));
    VORLANE_TRY(catalog.save_job(job_id, rewritten));
  }
  return {};
}

Result<void> copy_staging(const stdfs::path& profile, const stdfs::path& copy) {
  // Listing would follow a link; a linked staging folder is as foreign to
  // the copy as a link inside it.
  VORLANE_ASSIGN_OR_RETURN(auto kind, vfs::entry_kind(profile / "staging"));
  if (kind == vfs::EntryKind::symbolic_link) return fail(backup_invalid());
  VORLANE_ASSIGN_OR_RETURN(auto names, folder_names(profile / "staging"));
  for (const auto& name : names) {
    // Import workspaces belong to the running program, not to the library.
    if (name.size() >= 8 && name.starts_with(".source-")) continue;
    VORLANE_TRY(copy_tree(profile / "staging" / name, copy / "staging" / name));
  }
  return {};
}

// Order matters: the jobs are rewritten inside the copied library, so that copy must exist, and
// the flush comes after the last write. The rename is the last call that can return an error, so a
// failure leaves the tree at temporary.
Result<void> fill(const stdfs::path& profile, const stdfs::path& temporary,
                  const stdfs::path& target) {
  for (const char* name : {"library.sqlite", "user.sqlite", "search.sqlite"})
    VORLANE_TRY(copy_database(profile / name, temporary / name));
  VORLANE_TRY(copy_tree(profile / "packages", temporary / "packages"));
  VORLANE_TRY(copy_staging(profile, temporary));
  vfs::step("relocate.copied");
  // The catalog opened is the one in temporary, but the new paths name target, where the folder
  // will lie after the rename.
  VORLANE_TRY(rewrite_jobs(temporary, {profile / "staging", target / "staging"}));
  vfs::step("relocate.jobs_rewritten");
  VORLANE_TRY(sync_tree(temporary));
  vfs::step("relocate.tree_flushed");
  VORLANE_TRY(vfs::rename_exclusive(temporary, target));
  vfs::step("relocate.renamed");
  return {};
}

Result<stdfs::path> free_target(const stdfs::path& profile, const stdfs::path& target_path) {
  VORLANE_ASSIGN_OR_RETURN(auto target, absolute_profile(target_path));
  // Checked both ways: neither folder may contain the other, and equal paths are refused too.
  if (lies_within(target, profile) || lies_within(profile, target))
    return fail(working_folder_occupied());
  // lstat succeeds on a dangling link as well, so that also counts as occupied.
  if (vfs::file_system().lstat(target)) return fail(working_folder_occupied());
  return target;
}

}  // namespace

Result<void> relocate_locked(const stdfs::path& profile, const stdfs::path& target_path,
                             const CommitStep& commit) {
  VORLANE_ASSIGN_OR_RETURN(auto target, free_target(profile, target_path));
  auto parent = parent_folder(target);
  if (!parent) return fail(backup_invalid());
  // Locks the target's name until this function returns; no lock on the source profile is taken
  // here.
  VORLANE_ASSIGN_OR_RETURN(auto transition, profile_lock::transition_lock(target));
  // A sibling of the target, so the rename stays within one parent folder.
  VORLANE_ASSIGN_OR_RETURN(auto temporary,
                           vfs::create_private_temp_folder(*parent, ".vorlane-relocate-"));
  vfs::step("relocate.temporary_created");
  if (auto filled = fill(profile, temporary, target); !filled) {
    (void)vfs::remove_tree(temporary);  // best effort; the failure is returned
    return filled;
  }
  // The rename has to be on disk before commit records the new location; if this sync fails,
  // commit is not called.
  auto committed = sync_dir(*parent);
  if (committed) {
    vfs::step("relocate.parent_flushed");
    committed = commit();
  }
  if (!committed) {
    // A relocated profile exists only together with its recorded location.
    (void)vfs::remove_tree(target);
    return committed;
  }
  vfs::step("relocate.committed");
  return {};
}

}  // namespace vorlane_host::profile_upgrade
