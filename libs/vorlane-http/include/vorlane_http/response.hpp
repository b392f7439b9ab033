#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorlane_http/redirect_policy.hpp"
#include "vorlane_http/response_headers.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_http {

namespace detail {
struct ResponseState;
}

// The answer to one GET: the head is there when `Client::get` returns it, the
// body is pulled chunk by chunk with `read`. It owns its connections and
// closes them when destroyed, read to the end or not. One thread at a time.
class Response {
 public:
  explicit Response(std::unique_ptr<detail::ResponseState> state);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  [[nodiscard]] int status() const;
  // The Content-Length the response declares; absent when it declares none
  // (a chunked body, for example). Nothing has checked it against the body
  // yet: a body shorter than declared makes a later `read` fail.
  [[nodiscard]] std::optional<std::uint64_t> declared_length() const;
  // The first value of a response header, names compared without case.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
  [[nodiscard]] const ResponseHeaders& headers() const;
  // The address that gave this response, after any redirects followed.
  [[nodiscard]] const vorlane_model::url::Url& url() const;
  // The numeric address of the server that gave this response.
  [[nodiscard]] const std::string& peer_address() const;
  // Every address requested, the first request first and this response last.
  [[nodiscard]] std::span<const VisitedRequest> visited() const;

  // The next bytes of the body, at most 128 KiB; empty at the end
  // of the body. The bytes stay valid until the next call. Waits under the
  // request's read and total time-outs and its CancelToken (noticed within
  // about 20 ms). After a failure every later call fails the same way.
  [[nodiscard]] vorlane_model::error::Result<std::span<const std::uint8_t>> read();

 private:
  std::unique_ptr<detail::ResponseState> state_;
};

}  // namespace vorlane_http
