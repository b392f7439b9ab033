#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_model::fs {

// Temporary names `<parent>/<prefix>` plus six random letters and digits,
// made exclusively so that two writers in one folder never share one; a name
// that happens to exist already is drawn again.

// Creates a new folder with `mode` (before the umask).
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> create_fresh_folder(
    const std::filesystem::path& parent, std::string_view prefix, mode_t mode = 0777);

struct FreshFile {
  std::filesystem::path path;
  UniqueFd fd;  // open for writing
};

// Creates a new file for writing with `mode` (before the umask).
[[nodiscard]] vorlane_model::error::Result<FreshFile> create_fresh_file(
    const std::filesystem::path& parent, std::string_view prefix, mode_t mode);

// Creates a new symbolic link whose text is `target`.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> create_fresh_link(
    const std::filesystem::path& parent, std::string_view prefix,
    const std::filesystem::path& target);

// Moves `from` to a fresh name inside `parent` with a rename that never
// replaces, and returns the new path.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> move_to_fresh_name(
    const std::filesystem::path& from, const std::filesystem::path& parent,
    std::string_view prefix);

}  // namespace vorlane_model::fs
