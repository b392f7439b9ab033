#pragma once

#include <cstdint>
#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::maintenance {

// Whether a clean-up target exists, after checking that it is safe to touch:
// it must lie under `root` ("unsafe_cleanup_path" "Путь очистки вне
// профиля"), every component below the root must be a plain name ("Недопусти-
// мый путь очистки"), and no prefix from the root down may be a symbolic link
// ("Каталог подменён ссылкой"). A missing prefix answers false. The engine
// passes the profile root, never one of its folders, so that `staging` and
// `packages` themselves are checked for being links too.
[[nodiscard]] vorlane_model::error::Result<bool> checked_cleanup_path(
    const std::filesystem::path& root, const std::filesystem::path& path);

// Bytes of the regular files in the tree, links never followed, saturating
// at the largest 64-bit value; 0 when the path does not exist.
[[nodiscard]] vorlane_model::error::Result<std::uint64_t> cleanup_dir_size(
    const std::filesystem::path& root, const std::filesystem::path& path);

// Checks the path as above and, when it exists, removes it with all its
// content without following any link. Answers whether something was there.
[[nodiscard]] vorlane_model::error::Result<bool> remove_checked(const std::filesystem::path& root,
                                                                const std::filesystem::path& path);

}  // namespace vorlane_host::maintenance
