/*
 * Gives each kind of updater failure one fixed code and a Russian message, so different steps of
 * the same check can fail alike without telling which step refused.
 */
#include "vorlane_updater/updater_error.hpp"

namespace vorlane_updater {

using vorlane_model::error::AppError;

AppError unconfigured_error() {
  return AppError("core_updater_unconfigured", "Не удалось настроить updater");
}

AppError endpoint_error() {
  return AppError("core_check_failed", "Не удалось проверить Core update endpoint");
}

AppError signature_error() {
  return AppError("core_signature_invalid", "Подпись установочного файла Core не подтверждена");
}

AppError archive_error() {
  return AppError("core_archive_invalid", "Установочный архив Core отклонён");
}

}  // namespace vorlane_updater
