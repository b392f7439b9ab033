#pragma once

#include <cstddef>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/url/url.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_desktop::core_updates {

// The release channel's file names below its base ("…/Vorlane/core/qa/"):
//   {base}latest.json                                     the newest version
//   {base}{version}/Vorlane-QA-{version}-{suffix}.json    its descriptor
//   the descriptor's address followed by ".sig"           its signature

// latest.json is at most this long.
inline constexpr std::size_t kMaxLatestBytes = 4096;

// The channel's file ending for a build target, byte for byte:
// "x86_64-unknown-linux-gnu" gives "linux-x86_64.tar.gz",
// "aarch64-unknown-linux-gnu" gives "linux-aarch64.tar.gz"; any other
// target has none: core_platform_invalid "Нет обновления для этой платформы".
[[nodiscard]] vorlane_model::error::Result<std::string_view> channel_suffix(
    std::string_view target);

// "{base}latest.json", through validate_url.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::url::Url> latest_url(
    std::string_view base);

// The descriptor's address of `version` for `target`, through
// validate_url; the errors of channel_suffix and validate_url.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::url::Url> qa_descriptor_url(
    std::string_view target, std::string_view base,
    const vorlane_module_contracts::semver::Version& version);

// The signature's address beside a descriptor address, through validate_url.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::url::Url> signature_url(
    const vorlane_model::url::Url& descriptor);

// The content of latest.json: one object with a `version` (other keys
// ignored, a repeated one refused) and only white space after it; at most
// kMaxLatestBytes (core_file_oversize). Otherwise `invalid_data`
// "Некорректные данные пакета или API".
[[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::semver::Version> parse_latest(
    std::string_view bytes);

}  // namespace vorlane_desktop::core_updates
