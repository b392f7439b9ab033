#include "vorlane_desktop/core_update_runtime/update_settings.hpp"

#include "vorlane_desktop/config/build_settings.hpp"

namespace vorlane_desktop::core_update_runtime {

UpdateSettings UpdateSettings::of_build() {
  return UpdateSettings{std::string(config::kCoreChannel), std::string(config::kUpdaterPublicKey),
                        config::kCoreOnline};
}

}  // namespace vorlane_desktop::core_update_runtime
