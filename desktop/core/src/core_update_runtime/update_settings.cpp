/*
 * Takes the channel, the updater's public key and the online switch from the build's
 * configuration; other settings keep their defaults.
 */
#include "vorlane_desktop/core_update_runtime/update_settings.hpp"

#include "vorlane_desktop/config/build_settings.hpp"

namespace vorlane_desktop::core_update_runtime {

UpdateSettings UpdateSettings::of_build() {
  UpdateSettings settings;
  settings.channel = config::kCoreChannel;
  settings.public_key = config::kUpdaterPublicKey;
  settings.online = config::kCoreOnline;
  return settings;
}

}  // namespace vorlane_desktop::core_update_runtime
