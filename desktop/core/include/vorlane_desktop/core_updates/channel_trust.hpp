#pragma once

#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::core_updates {

// What a build needs before it may look for Core updates at all: the
// channel's base and the updater's public key.
struct ChannelTrust {
  std::string_view channel;
  std::string_view public_key;
};

// Both present, or core_updater_unconfigured "В этой сборке не настроены
// ключи доверия обновлений Core".
[[nodiscard]] vorlane_model::error::Result<ChannelTrust> channel_trust(std::string_view channel,
                                                                       std::string_view public_key);

// This build's, from its settings VORLANE_CORE_CHANNEL and
// VORLANE_UPDATER_PUBKEY.
[[nodiscard]] vorlane_model::error::Result<ChannelTrust> build_channel_trust();

}  // namespace vorlane_desktop::core_updates
