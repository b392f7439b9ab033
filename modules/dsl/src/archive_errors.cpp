/*
 * Each function builds an AppError from a fixed code and a fixed Russian message, so callers that
 * refuse an archive for the same reason report it identically.
 */
#include "vorlane_dsl/archive_errors.hpp"

namespace vorlane_dsl {

using vorlane_model::error::AppError;

AppError archive_limit() {
  return {"archive_limit", "Превышен допустимый размер источника или ZIP"};
}

AppError unsafe_archive_path() {
  return {"unsafe_archive_path", "ZIP содержит недопустимые имена или ссылки"};
}

AppError invalid_archive() {
  return {"invalid_archive", "Не удалось прочитать ZIP"};
}

AppError archive_password_required() {
  return {"archive_password_required", "Введите пароль ZIP"};
}

}  // namespace vorlane_dsl
