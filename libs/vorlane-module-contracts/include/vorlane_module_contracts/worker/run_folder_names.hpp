#pragma once

#include <string_view>

namespace vorlane_module_contracts::wire {

// The two folders the host makes for one import run, beside the job's
// sources folder: the worker's outbox and the host's private folder, each
// named by its prefix and six random characters. A run removes both when it
// ends, so one found while no run is going on was left by a process that
// died mid-run.
inline constexpr std::string_view kOutboxFolderPrefix = ".worker-outbox-";
inline constexpr std::string_view kPrivateFolderPrefix = ".worker-private-";

[[nodiscard]] inline bool is_run_folder_name(std::string_view name) {
  return name.starts_with(kOutboxFolderPrefix) || name.starts_with(kPrivateFolderPrefix);
}

}  // namespace vorlane_module_contracts::wire
