#pragma once

#include <memory>

#include "vorlane_http/client_options.hpp"
#include "vorlane_http/request.hpp"
#include "vorlane_http/response.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_http {

// The one HTTPS client of the program, over libcurl's multi interface.
//
// - https only unless ClientOptions::allow_http; the check applies to the
//   first address and to every redirect target.
// - Redirects are the client's own: libcurl follows none; with a redirect
//   policy the client asks it before each one (and stops after
//   kMaxRedirects whatever it says), without one a 3xx is the answer, and
//   so is a 3xx without a Location header. The status codes followed are 301,
//   302, 303, 307 and 308, each with a GET.
// - Certificates are checked against the system's store, or only against
//   ClientOptions::test_ca_pem when given. Proxy settings of the environment
//   are not used, so the connected address is always the server's.
// - Every response head is capped (ClientOptions::max_header_bytes) and every
//   body chunk bounded.
// - Connections are opened close-on-exec. libcurl's own socket pairs (its
//   wake-up pair and the name lookup's) are not, and no option reaches them.
//
// Copies share one set of options. Any thread may call `get` on any copy at
// the same time: each request has its own connections.
class Client {
 public:
  // At most this many redirects are followed per request.
  static constexpr std::size_t kMaxRedirects = 20;

  // Fails with `http_client_failed` when libcurl cannot start or the test CA
  // is empty.
  [[nodiscard]] static vorlane_model::error::Result<Client> create(ClientOptions options);

  // Sends the request and follows redirects under the policy until a response
  // head arrives that is not followed. Waits under the time-outs and the
  // token; the error codes are those of http_error.hpp.
  [[nodiscard]] vorlane_model::error::Result<Response> get(
      const Request& request, const vorlane_model::import::CancelToken& cancel) const;

 private:
  explicit Client(std::shared_ptr<const ClientOptions> options) : options_(std::move(options)) {}

  std::shared_ptr<const ClientOptions> options_;
};

}  // namespace vorlane_http
