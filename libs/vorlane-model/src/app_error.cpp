/*
 * Turns failures from different sources into one AppError and renders it as text. I/O failures
 * pass through IoErrorKind, which picks the code, and all share one message. JSON errors collapse
 * to a fixed code, while compatibility rejections keep their own code and message. In the other
 * direction an AppError can become a JsonError that carries only its text.
 */
#include "vorlane_model/error/app_error.hpp"

#include <cerrno>

#include "vorlane_model/json/json_error.hpp"
#include "vorlane_model/json/writer.hpp"

namespace vorlane_model::error {

namespace {

const char* io_code(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::not_found:
      return "file_not_found";
    case IoErrorKind::permission_denied:
      return "permission_denied";
    case IoErrorKind::storage_full:
      return "disk_full";
    default:
      return "io_error";
  }
}

IoErrorKind kind_of_errno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return IoErrorKind::not_found;
    case EPERM:
    case EACCES:
      return IoErrorKind::permission_denied;
    case ENOSPC:
      return IoErrorKind::storage_full;
    default:
      return IoErrorKind::other;
  }
}

}  // namespace

AppError::AppError(std::string code_text, std::string message_text)
    : code(std::move(code_text)), message(std::move(message_text)) {}

// The number is read as errno only in the system and generic categories. Other categories number
// their errors differently, so theirs become "io_error" instead of being matched by chance.
AppError::AppError(const std::error_code& io)
    : AppError(io.category() == std::system_category() || io.category() == std::generic_category()
                   ? from_errno(io.value())
                   : from_io_kind(IoErrorKind::other)) {}

// The parser's own text is dropped: every JSON error gives the same code and message.
AppError::AppError(const json::JsonError&) : AppError("invalid_data", kInvalidDataMessage) {}

AppError::AppError(CompatibilityError rejection)
    : code(std::move(rejection.code)), message(std::move(rejection.message)) {
  details = json::Value::object();
  // The key is present even without a requirement, with null as its value.
  details["requirement"] =
      rejection.requirement ? json::Value(std::move(*rejection.requirement)) : json::Value(nullptr);
}

AppError AppError::from_errno(int error_number) {
  return from_io_kind(kind_of_errno(error_number));
}

AppError AppError::from_io_kind(IoErrorKind kind) {
  return AppError(io_code(kind), kLocalDataMessage);
}

std::string AppError::text() const {
  return code + ": " + message;
}

std::string AppError::debug() const {
  std::string out = "AppError { code: \"" + code + "\", message: \"" + message +
                    "\", retryable: " + (retryable ? "true" : "false") + ", job_id: ";
  out += job_id ? "Some(\"" + *job_id + "\")" : std::string("None");
  // The toolkit's writer, not dump(): it cannot throw on ill-formed UTF-8.
  out += ", details: " + json::compact_text(details) + " }";
  return out;
}

std::ostream& operator<<(std::ostream& out, const AppError& error) {
  return out << error.text();
}

}  // namespace vorlane_model::error

namespace vorlane_model::json {

// Only "code: message" survives; retryable, job_id and details are lost on this path.
JsonError JsonError::from_app_error(const error::AppError& error) {
  return JsonError{error.text()};
}

}  // namespace vorlane_model::json
