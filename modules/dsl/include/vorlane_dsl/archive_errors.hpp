#pragma once

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_dsl {

// The host's own codes and texts for an archive it checks, so that a
// refusal reads the same whether the host or this importer met the archive.
// archive_limit "Превышен допустимый размер источника или ZIP".
[[nodiscard]] vorlane_model::error::AppError archive_limit();
// unsafe_archive_path "ZIP содержит недопустимые имена или ссылки".
[[nodiscard]] vorlane_model::error::AppError unsafe_archive_path();
// invalid_archive "Не удалось прочитать ZIP".
[[nodiscard]] vorlane_model::error::AppError invalid_archive();
// archive_password_required "Введите пароль ZIP".
[[nodiscard]] vorlane_model::error::AppError archive_password_required();

}  // namespace vorlane_dsl
