#pragma once

#include "vorlane_model/url/url.hpp"

namespace vorlane_model::url {

// Whether the program may fetch from `url` as a direct https address: https
// with a host, no user name, no password and no fragment (an empty one
// counts). A query and an explicit port are allowed. The parser has already
// lower-cased the scheme, and any "#" in the text made a fragment.
[[nodiscard]] bool direct_https(const Url& url);

}  // namespace vorlane_model::url
