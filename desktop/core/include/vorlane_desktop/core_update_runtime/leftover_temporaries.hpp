#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::core_update_runtime {

// Whether `name` in the recovery folder is a temporary that only a process
// ended midway leaves: a download's `.download-<uuid>.part`, or the
// durable writer's `<name>.vorlane-<uuid>.tmp` of a receipt, a note, a
// cached artefact or a download. Each holds up to an artefact's size
// (2 GiB) and nothing else would ever remove it.
[[nodiscard]] bool is_leftover_temporary(std::string_view name);

// A fresh name for a download's temporary in the recovery folder, one that
// `is_leftover_temporary` accepts.
[[nodiscard]] std::string new_download_temporary_name();

// Removes the regular files of the recovery folder whose names
// `is_leftover_temporary` accepts. Run by the start-up, under the module
// manager's lock of the same app data folder, so no other process of the
// program can be writing them. The file-system error when the folder
// cannot be listed; a file that cannot be removed now is left for the next
// start.
[[nodiscard]] vorlane_model::error::Result<void> remove_leftover_temporaries(
    const std::filesystem::path& recovery_folder);

}  // namespace vorlane_desktop::core_update_runtime
