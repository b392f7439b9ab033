/*
 * Pairs an update channel with its public key and refuses with core_updater_unconfigured when
 * either is empty; build_channel_trust puts the two constants of the build settings through the
 * same test, so its caller gets both or an error.
 */
#include "vorlane_desktop/core_updates/channel_trust.hpp"

#include "vorlane_desktop/config/build_settings.hpp"

namespace vorlane_desktop::core_updates {

vorlane_model::error::Result<ChannelTrust> channel_trust(std::string_view channel,
                                                         std::string_view public_key) {
  if (channel.empty() || public_key.empty()) {
    return vorlane_model::error::fail("core_updater_unconfigured",
                                      "В этой сборке не настроены ключи доверия обновлений Core");
  }
  return ChannelTrust{channel, public_key};
}

vorlane_model::error::Result<ChannelTrust> build_channel_trust() {
  return channel_trust(config::kCoreChannel, config::kUpdaterPublicKey);
}

}  // namespace vorlane_desktop::core_updates
