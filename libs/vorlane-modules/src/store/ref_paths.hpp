#pragma once

#include <filesystem>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

// The checks that stand between a module reference and the paths built from
// it.
namespace vorlane_modules::store {

// 64 characters of 0-9 and a-f; else module_ref_invalid "Некорректный хеш
// ссылки модуля".
[[nodiscard]] vorlane_model::error::Result<void> check_archive_hash(std::string_view hash);

// "any", "aarch64-apple-darwin", "x86_64-pc-windows-msvc" or this build's own
// triple, compared byte for byte; else module_ref_invalid "Неизвестный
// target ссылки модуля".
[[nodiscard]] vorlane_model::error::Result<void> check_target(std::string_view target);

// True when `path` names something strictly below `root` (both absolute
// and lexically normal, as canonical paths are).
[[nodiscard]] bool lies_inside(const std::filesystem::path& root,
                               const std::filesystem::path& path);

}  // namespace vorlane_modules::store
