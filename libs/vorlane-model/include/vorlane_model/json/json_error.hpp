#pragma once

#include <expected>
#include <string>

namespace vorlane_model::error {
struct AppError;
}

namespace vorlane_model::json {

// The JSON reader's own failure. Its text is what a decode error shows; callers
// that need an AppError convert it, which keeps none of the text.
struct JsonError {
  std::string message;

  // A check inside a record's reader that failed with an AppError travels as
  // a JSON error carrying that error's text form.
  static JsonError from_app_error(const error::AppError& error);

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

inline std::unexpected<JsonError> json_fail(std::string message) {
  return std::unexpected(JsonError{std::move(message)});
}

}  // namespace vorlane_model::json
