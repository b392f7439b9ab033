/*
 * Turns an error code into an application error with a Russian message, by a linear search of a
 * small fixed table. The code is copied into the error unchanged, so a receiver can still tell
 * errors apart when their text is the same.
 */
#include "vorlane_desktop/module_service/host_errors.hpp"

#include <array>
#include <string>
#include <utility>

namespace vorlane_desktop::module_service {

namespace {

constexpr std::array<std::pair<std::string_view, const char*>, 7> kMessages = {{
    {"module_not_ready", "Панель ещё не готова"},
    {"module_probe_readonly", "Проверочный UI не меняет данные"},
    {"module_session_closed", "UI-сессия закрыта"},
    {"capability_unavailable", "Установите совместимый модуль импорта"},
    {"module_permission_denied", "Эта операция недоступна модулю"},
    {"module_selection_invalid", "Выберите источники в этой панели"},
    {"importer_selection_required", "Выберите один основной словарь и подходящий модуль"},
}};

}  // namespace

vorlane_model::error::AppError bad(std::string_view code) {
  for (const auto& [known, message] : kMessages) {
    if (known == code) return {std::string(code), message};
  }
  // An unlisted code is no failure: "invalid_group" from save_group ends here and gets the general
  // text.
  return {std::string(code), kGeneralMessage};
}

}  // namespace vorlane_desktop::module_service
