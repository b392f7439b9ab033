/*
 * Starts libcurl under call_once, so threads that arrive together wait for curl_global_init to
 * return before they read its stored code.
 */
#include "curl_handles.hpp"

#include <mutex>

#include "vorlane_http/http_error.hpp"

namespace vorlane_http::detail {

vorlane_model::error::Result<void> curl_ready() {
  static std::once_flag once;
  static CURLcode started = CURLE_FAILED_INIT;
  std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (started == CURLE_OK) return {};
  return std::unexpected(http_error(codes::kClientFailed, curl_easy_strerror(started)));
}

}  // namespace vorlane_http::detail
