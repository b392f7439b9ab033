#pragma once

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_modules/zip/zip_error.hpp"

namespace vorlane_modules::package {

inline constexpr const char* kDamagedArchiveMessage =
    "Повреждён или не поддерживается архив модуля";

// Whatever the ZIP reader refused, a package is then a damaged or unsupported
// archive to the user; the reader's own reason stays out of the message.
[[nodiscard]] vorlane_model::error::AppError zip_error(const zip::ZipError& error);

}  // namespace vorlane_modules::package
