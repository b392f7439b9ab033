/*
 * Builds the errors reported when the profile service is closed or modules have no trust
 * configured. The two module errors share one code and differ only in their message, so code that
 * tests the code cannot tell them apart.
 */
#include "vorlane_desktop/service_slot/slot_errors.hpp"

namespace vorlane_desktop::service_slot {

using vorlane_model::error::AppError;

AppError core_profile_closed() {
  return AppError("core_profile_closed", "Служба профиля закрыта для обновления Core");
}

AppError module_ui_unconfigured() {
  return AppError("module_runtime_unconfigured", "Для модулей не настроено доверие сборки");
}

AppError module_operations_unconfigured() {
  return AppError("module_runtime_unconfigured",
                  "В этой сборке не настроен публичный корень доверия модулей");
}

}  // namespace vorlane_desktop::service_slot
