/*
 * Accepts only https URLs with a non-empty host and neither credentials nor a fragment.
 */
#include "vorlane_model/url/direct_https.hpp"

namespace vorlane_model::url {

bool direct_https(const Url& url) {
  return url.scheme == "https" && url.host.has_value() && !url.host->empty() &&
         url.username.empty() && url.password.empty() && !url.fragment.has_value();
}

}  // namespace vorlane_model::url
