#pragma once

#include <string>
#include <utility>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_modules {

// The errors module package management raises itself: the code and the
// user's message, not retryable, no job id, details null.
[[nodiscard]] inline vorlane_model::error::AppError error(std::string code, std::string message) {
  return {std::move(code), std::move(message)};
}

}  // namespace vorlane_modules
