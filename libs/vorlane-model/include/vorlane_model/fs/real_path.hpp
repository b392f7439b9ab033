#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::fs {

// The path with every symbolic link, "." and ".." resolved; the path must
// exist. Failures are the fixed file-system errors.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> canonical_path(
    const std::filesystem::path& path);

// The process's working folder.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> working_folder();

}  // namespace vorlane_model::fs
