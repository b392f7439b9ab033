#pragma once

#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include "vorlane_model/error/compatibility_error.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_model::json {
struct JsonError;
}

namespace vorlane_model::error {

// The kind of an I/O failure, for failures the program raises itself; failures
// reported by the operating system are classified by their error number.
enum class IoErrorKind {
  not_found,
  permission_denied,
  storage_full,
  invalid_data,
  unexpected_eof,
  timed_out,
  other
};

// The one error value of the system. Plain data: copies are deep, nothing of a
// consumed lower-level failure is kept.
struct AppError {
  std::string code;
  std::string message;
  bool retryable = false;
  std::optional<std::string> job_id;
  json::Value details;  // null by default

  AppError() = default;
  AppError(std::string code_text, std::string message_text);

  // The fixed conversions. They are implicit so that `VORLANE_TRY` can pass a
  // lower-level failure up through a function that returns `Result<T>`.
  AppError(const std::error_code& io);     // NOLINT(google-explicit-constructor)
  AppError(const json::JsonError& json);   // NOLINT(google-explicit-constructor)
  AppError(CompatibilityError rejection);  // NOLINT(google-explicit-constructor)

  static AppError from_errno(int error_number);
  static AppError from_io_kind(IoErrorKind kind);

  // "code: message", nothing else.
  [[nodiscard]] std::string text() const;
  // The record's name and all five fields; for diagnostics only.
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const AppError&, const AppError&) = default;
};

std::ostream& operator<<(std::ostream& out, const AppError& error);

template <class T>
using Result = std::expected<T, AppError>;

// Shorthand for the failure branch: `return fail("code", "message");`.
inline std::unexpected<AppError> fail(std::string code, std::string message) {
  return std::unexpected(AppError(std::move(code), std::move(message)));
}
inline std::unexpected<AppError> fail(AppError error) {
  return std::unexpected(std::move(error));
}

inline constexpr const char* kLocalDataMessage =
    "Не удалось прочитать или записать локальные данные";
inline constexpr const char* kInvalidDataMessage = "Некорректные данные пакета или API";

}  // namespace vorlane_model::error
