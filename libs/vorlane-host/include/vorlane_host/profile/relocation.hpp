#pragma once

#include <filesystem>
#include <functional>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::profile_upgrade {

// Records the new location once the new profile is in place (the working
// folder's location file); runs once.
using CommitStep = std::function<vorlane_model::error::Result<void>()>;

// Copies the open profile to `target`: the three databases through the
// online backup, `packages/`, and every entry of `staging/` but the import
// workspaces (".source-..."), into a private `.vorlane-relocate-XXXXXX`
// beside the target; rewrites every stored job's paths under the old
// `staging/` to the new one; flushes the copy, moves it to the target by a
// rename that never replaces anything, flushes the parent and runs
// `commit`. A failing commit removes the new profile again, so a relocated
// profile exists only with a recorded location. The old profile is never
// changed. The caller keeps the profile still (writer guard and job lock);
// this takes the target's transition lock for its whole run.
//
// Steps: "relocate.temporary_created", "relocate.copied",
// "relocate.jobs_rewritten", "relocate.tree_flushed", "relocate.renamed",
// "relocate.parent_flushed", "relocate.committed".
//
// Failures: `working_folder_occupied` (target overlapping the profile, or
// anything at the target), `profile_in_use` (target's transition lock),
// `profile_backup_invalid`, the commit step's error, database, JSON and
// file-system errors; the temporary folder is removed on every failure.
[[nodiscard]] vorlane_model::error::Result<void> relocate_locked(
    const std::filesystem::path& profile, const std::filesystem::path& target,
    const CommitStep& commit);

}  // namespace vorlane_host::profile_upgrade
