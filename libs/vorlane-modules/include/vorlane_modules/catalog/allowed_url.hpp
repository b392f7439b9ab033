#pragma once

#include "vorlane_model/url/url.hpp"

namespace vorlane_modules::catalog {

// Whether an address may serve a catalog, its signature or a package: https
// with a host, no user name, no password and no fragment. A query and an
// explicit port are allowed. The parser has already lower-cased the scheme.
[[nodiscard]] bool allowed_url(const vorlane_model::url::Url& url);

}  // namespace vorlane_modules::catalog
