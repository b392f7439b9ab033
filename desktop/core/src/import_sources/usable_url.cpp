/*
 * Accepts only http and https addresses with a non-empty host and no user name or password.
 */
#include "vorlane_desktop/import_sources/usable_url.hpp"

namespace vorlane_desktop::import_sources {

bool usable_url(const vorlane_model::url::Url& url) {
  return (url.scheme == "http" || url.scheme == "https") && url.host && !url.host->empty() &&
         url.username.empty() && url.password.empty();
}

}  // namespace vorlane_desktop::import_sources
