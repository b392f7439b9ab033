#pragma once

#include <curl/curl.h>

#include <memory>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_http::detail {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// libcurl's global start, once per process; every later call answers the
// first one's outcome.
[[nodiscard]] vorlane_model::error::Result<void> curl_ready();

}  // namespace vorlane_http::detail
