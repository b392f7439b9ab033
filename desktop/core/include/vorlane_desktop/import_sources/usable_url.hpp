#pragma once

#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::import_sources {

// Whether a link may be downloaded as an import source: scheme "http" or
// "https", a host, and neither a user name nor a password.
[[nodiscard]] bool usable_url(const vorlane_model::url::Url& url);

}  // namespace vorlane_desktop::import_sources
