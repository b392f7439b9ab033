/*
 * Builds the errors of profile backup, restore and relocation, each pairing a fixed code with a
 * message for the user. The functions take no arguments, so an error does not say which path or
 * file caused it.
 */
#include "vorlane_host/profile/profile_errors.hpp"

namespace vorlane_host::profile_upgrade {

using vorlane_model::error::AppError;

// Also the answer for links and special files met in a copy and for sizes whose sum overflows.
AppError backup_invalid() {
  return AppError("profile_backup_invalid", "Некорректный backup или путь профиля");
}

AppError backup_corrupt() {
  return AppError("profile_backup_corrupt", "Хеш backup не совпадает");
}

AppError backup_location_inside_profile() {
  return AppError("invalid_backup_location", "Backup должен находиться вне профиля");
}

AppError backup_space_insufficient() {
  return AppError("backup_space_insufficient",
                  "Недостаточно места для полного восстановления профиля");
}

// Shares its code with backup_space_insufficient, so only the message tells the two apart.
AppError restore_space_insufficient() {
  return AppError("backup_space_insufficient",
                  "Недостаточно места для отдельного восстановленного профиля");
}

AppError restore_inconsistent() {
  return AppError("profile_restore_inconsistent", "Нужно ручное восстановление профиля");
}

AppError module_root_inside_profile() {
  return AppError("module_root_must_be_external",
                  "Перед откатом перенесите module registry вне профиля");
}

AppError newer_profile_schema() {
  return AppError("unsupported_schema_version", "Профиль требует более нового Core");
}

AppError working_folder_occupied() {
  return AppError("working_folder_occupied",
                  "В выбранной папке уже есть профиль Vorlane. Выберите другую папку.");
}

}  // namespace vorlane_host::profile_upgrade
