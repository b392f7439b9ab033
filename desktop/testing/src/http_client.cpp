/*
 * Performs one blocking HTTP exchange with libcurl and returns the status and body. The body is
 * gathered by a write callback into a local sink that also records whether the size limit was hit.
 * Failures of the transfer become errors, while an HTTP error status such as 404 is returned as a
 * normal response.
 */
#include "vorlane_desktop_testing/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace vorlane_desktop::testing {
namespace error = vorlane_model::error;

namespace {

struct Sink {
  std::string body;
  bool too_large = false;
};

size_t append(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  // Checked before appending, so the body never exceeds the limit; exactly kMaxResponseBytes is
  // still accepted.
  if (sink.body.size() + size * count > kMaxResponseBytes) {
    sink.too_large = true;
    return 0;  // makes curl stop with a write error
  }
  sink.body.append(data, size * count);
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

error::Result<HttpResponse> http_request(std::string_view method, const std::string& url,
                                         const std::string& json_body,
                                         std::chrono::milliseconds timeout) {
  // curl's global set-up runs once, even if several threads make their first request together.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected(error::AppError("http_failed", "curl_easy_init failed"));
  std::unique_ptr<curl_slist, HeaderDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
  std::string verb(method);
  Sink sink;
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for time-outs, which matters when several threads make requests.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (verb == "POST") {
    // curl does not copy this text; json_body outlives the transfer, which ends within this
    // function.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, json_body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(json_body.size()));
  }
  CURLcode done = curl_easy_perform(h);
  // Tested before the curl code, because the stopped write also shows up there and would be
  // reported as a plain http_failed.
  if (sink.too_large) {
    return std::unexpected(error::AppError("http_response_too_large", "The response is too large"));
  }
  if (done != CURLE_OK) {
    return std::unexpected(error::AppError("http_failed", curl_easy_strerror(done)));
  }
  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace vorlane_desktop::testing
