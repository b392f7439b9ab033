#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::core_update_runtime {

// How this Core looks for its updates and installs them: the https base of
// the release channel and the Base64 minisign key that signs the releases
// (each empty when the build has none), whether releases come from the
// channel rather than from descriptor files the user chooses, the time-outs,
// and where the updater's layout is. Tests give their own.
struct UpdateSettings {
  std::string channel;
  std::string public_key;
  bool online = true;
  // Each request to the channel and the updater's endpoint, whole body
  // included.
  std::chrono::milliseconds request_time_out{30'000};
  // The whole channel check of the status panel.
  std::chrono::milliseconds check_deadline{30'000};
  // The one request that downloads an artefact.
  std::chrono::milliseconds download_time_out{600'000};
  // Tests: the certificate authority trusted instead of the system's store.
  std::optional<std::string> test_ca_pem;
  // The updater's layout root; empty: the layout the running program is in.
  std::filesystem::path install_root;
  // The free bytes of the file system that holds a path; empty: the file
  // system's own figure. Tests give theirs to reach a space check's edge.
  std::function<vorlane_model::error::Result<std::uint64_t>(const std::filesystem::path&)>
      free_space;

  // This build's, from VORLANE_CORE_CHANNEL, VORLANE_UPDATER_PUBKEY and
  // VORLANE_CORE_ONLINE, with the default time-outs.
  [[nodiscard]] static UpdateSettings of_build();
};

}  // namespace vorlane_desktop::core_update_runtime
