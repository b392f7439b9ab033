#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::profile_upgrade {

// `<parent>/<transition name>.restore.json`.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> journal_path(
    const std::filesystem::path& profile);

// Finishes or undoes a restore that a crash interrupted, by the journal
// beside the profile, then removes the journal; no journal, nothing to do.
// Folders in a combination no restore leaves give
// `profile_restore_inconsistent` and keep the journal. Runs under the
// transition lock. Steps: "recover.preserved", "recover.moved_in",
// "recover.journal_removed".
[[nodiscard]] vorlane_model::error::Result<void> recover_transition(
    const std::filesystem::path& profile);

}  // namespace vorlane_host::profile_upgrade
