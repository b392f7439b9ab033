#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::shell {

// Replaces the process by a new run with the same `arguments` (the
// program's own name first). A program at `running` inside an updater
// layout starts the build `current` names now, since an installation may
// just have switched it and `running` is then the old build; any other
// program starts itself again. Descriptors do not pass over, so the new run
// takes the profile's locks. Answers only when the exec fails.
[[nodiscard]] vorlane_model::error::Result<void> relaunch_program(
    const std::vector<std::string>& arguments,
    const std::filesystem::path& running = "/proc/self/exe");

}  // namespace vorlane_desktop::shell
