#pragma once

#include <string_view>

#include "vorlane_desktop/core_updates/core_release_descriptor.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::core_updates {

// What the updater's endpoint offers for one release, as it read it.
struct UpdaterOffer {
  std::string_view version;
  std::string_view url;
  std::string_view signature;
};

// The signed descriptor's `updater` is the truth: the offer must name its
// version byte for byte, the download address whose parsed text is that of
// `updater.url` (a trailing slash already differs), and its signature text
// byte for byte. The errors of validate_url on `updater.url`, else any
// difference: core_metadata_mismatch "Ответ updater расходится с
// подписанным descriptor".
[[nodiscard]] vorlane_model::error::Result<void> check_offer(const UpdaterMetadata& updater,
                                                             const UpdaterOffer& offer);

}  // namespace vorlane_desktop::core_updates
