#pragma once

#include <cerrno>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::fs {

// The current errno as the fixed file-system error.
inline std::unexpected<vorlane_model::error::AppError> errno_failure() {
  return std::unexpected(vorlane_model::error::AppError::from_errno(errno));
}

inline std::unexpected<vorlane_model::error::AppError> errno_failure(int error_number) {
  return std::unexpected(vorlane_model::error::AppError::from_errno(error_number));
}

}  // namespace vorlane_model::fs
