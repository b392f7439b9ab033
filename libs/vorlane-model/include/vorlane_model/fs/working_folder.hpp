#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::fs {

// The process's working folder (getcwd), through the seam.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> working_folder();

}  // namespace vorlane_model::fs
