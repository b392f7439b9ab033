#pragma once

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_modules/zip/zip_error.hpp"

namespace vorlane_modules::package {

inline constexpr const char* kDamagedArchiveMessage =
    "Повреждён или не поддерживается архив модуля";

// What the ZIP reader refused: a failure of the file system stays the I/O
// error it was, so that a person is not told a sound package is damaged, and
// anything the reader found wrong in the archive is the package's fault, a
// damaged or unsupported archive (content past its declared size is
// oversize); the reader's own reason stays out of the message.
[[nodiscard]] vorlane_model::error::AppError zip_error(const zip::ZipError& error);

// The errors a reading of a payload entry gives for content that runs past
// or stops short of the size the archive declares for it.
struct ContentErrors {
  vorlane_model::error::AppError too_long;
  vorlane_model::error::AppError too_short;
};

// A refused read of an entry's content: `zip_error`, but with the reading's
// own errors for content of the wrong length.
[[nodiscard]] vorlane_model::error::AppError content_error(const zip::ZipError& error,
                                                           const ContentErrors& errors);

}  // namespace vorlane_modules::package
