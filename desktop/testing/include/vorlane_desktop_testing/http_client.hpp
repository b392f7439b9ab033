#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::testing {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// The project's HTTP client for now: one blocking request over libcurl
// (no redirects followed, a time-out on the whole exchange, the body
// bounded). JSON bodies only, which is all the WebDriver protocol speaks.
// Any thread; no state between calls.
inline constexpr std::size_t kMaxResponseBytes = 64 * 1024 * 1024;

[[nodiscard]] vorlane_model::error::Result<HttpResponse> http_request(
    std::string_view method, const std::string& url, const std::string& json_body,
    std::chrono::milliseconds timeout);

}  // namespace vorlane_desktop::testing
