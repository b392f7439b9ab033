#pragma once

#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::core_updates {

// The one address rule of the Core update: an absolute URL by the WHATWG
// rules that is a direct https address (vorlane_model::url::direct_https:
// no user name or password and no fragment; a trailing "#" is an empty
// fragment and counts). Later steps use the parsed URL's text.
//   core_url_invalid "Некорректный адрес обновления Core"      (no URL)
//   core_url_invalid "Обновление Core требует HTTPS без credentials и fragment"
[[nodiscard]] vorlane_model::error::Result<vorlane_model::url::Url> validate_url(
    std::string_view text);

}  // namespace vorlane_desktop::core_updates
