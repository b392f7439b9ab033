#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_updater {

// Replaces the process with `program` (the layout's current_program(): the
// running build's /proc/self/exe is the old build) and the same arguments,
// `arguments` without the program's own name. Every descriptor above the
// standard three is marked close-on-exec first, so no lock or file of this
// run reaches the new one. Returns only when the exec fails.
[[nodiscard]] vorlane_model::error::Result<void> relaunch(
    const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace vorlane_updater
