#pragma once

#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::module_service {

// The general message of the module UI host's failures that a user cannot
// act on; the code is what panels and the page act on.
inline constexpr const char* kGeneralMessage = "Не удалось выполнить операцию UI-модуля";

// The error of a host-API code with its fixed message:
//   module_not_ready             "Панель ещё не готова"
//   module_probe_readonly        "Проверочный UI не меняет данные"
//   module_session_closed        "UI-сессия закрыта"
//   capability_unavailable       "Установите совместимый модуль импорта"
//   module_permission_denied     "Эта операция недоступна модулю"
//   module_selection_invalid     "Выберите источники в этой панели"
//   importer_selection_required  "Выберите один основной словарь и подходящий модуль"
// and kGeneralMessage for any other code. Not retryable, no job id, no
// details.
[[nodiscard]] vorlane_model::error::AppError bad(std::string_view code);

}  // namespace vorlane_desktop::module_service
