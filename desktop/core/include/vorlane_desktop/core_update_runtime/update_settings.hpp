#pragma once

#include <string>

namespace vorlane_desktop::core_update_runtime {

// How this Core looks for its updates: the https base of the release
// channel and the Base64 minisign key that signs the releases (each empty
// when the build has none), and whether releases come from the channel
// rather than from descriptor files the user chooses. Tests give their own.
struct UpdateSettings {
  std::string channel;
  std::string public_key;
  bool online = true;

  // This build's, from VORLANE_CORE_CHANNEL, VORLANE_UPDATER_PUBKEY and
  // VORLANE_CORE_ONLINE.
  [[nodiscard]] static UpdateSettings of_build();
};

}  // namespace vorlane_desktop::core_update_runtime
