#include "vorlane_desktop/core_update_runtime/release_update.hpp"

namespace vorlane_desktop::core_update_runtime {

vorlane_model::error::AppError updater_signature_error(const vorlane_model::error::AppError&) {
  return {"core_signature_invalid", "Подпись установочного файла Core не подтверждена"};
}

}  // namespace vorlane_desktop::core_update_runtime
