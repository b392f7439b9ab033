#pragma once

#include <cstdint>
#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::fs {

// Bytes still available to an unprivileged writer on the file system that
// holds `path`.
[[nodiscard]] vorlane_model::error::Result<std::uint64_t> free_space(
    const std::filesystem::path& path);

}  // namespace vorlane_model::fs
