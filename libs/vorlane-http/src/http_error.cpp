/*
 * Builds the AppError for an HTTP failure from a code, its Russian message and an optional
 * technical reason.
 */
#include "vorlane_http/http_error.hpp"

#include <string_view>

namespace vorlane_http {

namespace {

// The code arrives as a string_view, so it is compared by its characters, not by its pointer.
const char* message_of(std::string_view code) {
  if (code == codes::kClientFailed) return "Не удалось подготовить HTTP-клиент";
  if (code == codes::kRequestInvalid) return "Недопустимый HTTP-запрос";
  if (code == codes::kSchemeRefused) return "Адрес должен быть HTTPS";
  if (code == codes::kRedirectRefused) return "Перенаправление не разрешено";
  if (code == codes::kTimeout) return "Истекло время ожидания ответа";
  if (code == codes::kCancelled) return "Запрос отменён";
  // kTransferFailed ends here, as does any code not listed above.
  return "Не удалось выполнить HTTP-запрос";
}

}  // namespace

vorlane_model::error::AppError http_error(const char* code, const std::string& reason) {
  vorlane_model::error::AppError error(code, message_of(code));
  if (!reason.empty()) error.details = {{"reason", reason}};
  return error;
}

}  // namespace vorlane_http
