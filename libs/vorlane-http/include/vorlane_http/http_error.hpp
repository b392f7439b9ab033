#pragma once

#include <string>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_http {

// The client reports transport failures only; its callers map them to their
// own codes. Every failure of the library is an AppError with one of these
// codes (not retryable, details null unless noted):
//
//   http_client_failed     the client cannot be built (libcurl cannot start,
//                          an empty test CA); details.reason says why
//   http_request_invalid   a request the client will not send: an address
//                          without a host, with a user name or password, a
//                          header with a line break or a header the client
//                          sets itself
//   http_scheme_refused    the first address or a redirect target is not
//                          https (or http when the client allows it)
//   http_redirect_refused  the redirect policy stopped a redirect (the message
//                          is the policy's text), a redirect without a usable
//                          Location, or more than kMaxRedirects redirects
//   http_timeout           the connect, read or total time-out passed
//   http_cancelled         the request's CancelToken fired
//   http_transfer_failed   every other transport failure: name lookup,
//                          connection, TLS (an untrusted certificate too), a
//                          body shorter than its declared length, a response
//                          head above the header cap; details.reason says why
namespace codes {
inline constexpr const char* kClientFailed = "http_client_failed";
inline constexpr const char* kRequestInvalid = "http_request_invalid";
inline constexpr const char* kSchemeRefused = "http_scheme_refused";
inline constexpr const char* kRedirectRefused = "http_redirect_refused";
inline constexpr const char* kTimeout = "http_timeout";
inline constexpr const char* kCancelled = "http_cancelled";
inline constexpr const char* kTransferFailed = "http_transfer_failed";
}  // namespace codes

// An error of the table above with that code's fixed message and, when
// `reason` is not empty, details {"reason": reason}.
[[nodiscard]] vorlane_model::error::AppError http_error(const char* code,
                                                        const std::string& reason = {});

}  // namespace vorlane_http
