#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::fs {

// Moves a file or folder atomically and never replaces anything: an existing
// target (an empty folder included) fails with io_error and nothing moves.
// There is no fallback to a replacing rename.
[[nodiscard]] vorlane_model::error::Result<void> rename_exclusive(const std::filesystem::path& from,
                                                                  const std::filesystem::path& to);

// The atomic overwriting rename, for records replaced in place.
[[nodiscard]] vorlane_model::error::Result<void> rename_replacing(const std::filesystem::path& from,
                                                                  const std::filesystem::path& to);

}  // namespace vorlane_model::fs
