/*
 * Accepts a parsed address only when it is https, names a non-empty host and has no credentials or
 * fragment.
 */
#include "vorlane_modules/catalog/allowed_url.hpp"

namespace vorlane_modules::catalog {

bool allowed_url(const vorlane_model::url::Url& url) {
  return url.scheme == "https" && url.host.has_value() && !url.host->empty() &&
         url.username.empty() && url.password.empty() && !url.fragment.has_value();
}

}  // namespace vorlane_modules::catalog
