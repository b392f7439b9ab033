#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::fs {

// A full flush of an open file to stable storage (fsync, retried when a
// signal interrupts it).
[[nodiscard]] vorlane_model::error::Result<void> full_flush(int fd);

// Opens the file read-only, flushes it and closes it.
[[nodiscard]] vorlane_model::error::Result<void> sync_file(const std::filesystem::path& path);

// Flushes a folder's entries (new names, renames) through an O_DIRECTORY
// descriptor; the folder is closed also when the flush fails.
[[nodiscard]] vorlane_model::error::Result<void> sync_directory(
    const std::filesystem::path& folder);

}  // namespace vorlane_model::fs
