#pragma once

#include <span>
#include <string>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_modules::paths {

inline constexpr const char* kPathInvalidCode = "module_path_invalid";
inline constexpr const char* kPathInvalidMessage = "Недопустимый путь внутри модуля";
inline constexpr const char* kPathCollisionCode = "module_path_collision";
inline constexpr const char* kSameKeyMessage = "Коллизия имён файлов модуля";
inline constexpr const char* kFileIsFolderMessage = "Файл совпадает с каталогом модуля";

// Accepts a manifest's file paths, in manifest order, only when each stays
// inside "payload/", is a portable file name on macOS, Linux and Windows, and
// no two of them name one file (or a file and a folder) on a case-insensitive
// or normalising file system. The first failure wins; it names no path.
[[nodiscard]] vorlane_model::error::Result<void> validate_paths(std::span<const std::string> paths);

}  // namespace vorlane_modules::paths
