#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::fs {

// What a name is, by lstat: a link is never followed, so a link to a folder
// is a `symbolic_link`, and a dangling link exists.
enum class EntryKind { missing, regular, folder, symbolic_link, other };

[[nodiscard]] EntryKind kind_of_mode(mode_t mode);

// `missing` when the name or a folder on its way does not exist (ENOENT,
// ENOTDIR); other failures are file-system errors.
[[nodiscard]] vorlane_model::error::Result<EntryKind> entry_kind(const std::filesystem::path& path);
[[nodiscard]] vorlane_model::error::Result<EntryKind> entry_kind_at(
    int folder, const std::filesystem::path& name);

// Named apart from std::filesystem's tests, which follow links and which
// argument-dependent lookup would otherwise find for a path argument.
[[nodiscard]] vorlane_model::error::Result<bool> entry_exists(const std::filesystem::path& path);
[[nodiscard]] vorlane_model::error::Result<bool> is_regular_entry(
    const std::filesystem::path& path);
[[nodiscard]] vorlane_model::error::Result<bool> is_symbolic_link(
    const std::filesystem::path& path);

// The absolute name of an existing file with every link and dot segment
// resolved (realpath).
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> canonical_path(
    const std::filesystem::path& path);

// The size of an open file (fstat).
[[nodiscard]] vorlane_model::error::Result<std::uint64_t> file_size(int fd);

}  // namespace vorlane_model::fs
