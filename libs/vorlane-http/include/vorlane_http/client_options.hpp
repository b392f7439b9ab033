#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_http/redirect_policy.hpp"
#include "vorlane_http/time_outs.hpp"

namespace vorlane_http {

struct ClientOptions {
  TimeOuts time_outs{};
  // Absent: redirects are not followed (see RedirectPolicy).
  std::optional<RedirectPolicy> redirect_policy{};
  // Absent: any address a followed redirect's name resolves to is used.
  std::optional<RedirectPeerPolicy> redirect_peer_policy{};
  // Plain http for the first address and redirect targets; off, only https.
  bool allow_http = false;
  // PEM certificates trusted instead of the system's store; for tests that
  // talk to a server with a certificate of their own.
  std::optional<std::string> test_ca_pem{};
  // libcurl's resolve entries "host:port:address", which answer those names
  // before any lookup; for tests that point a name at a loopback server.
  std::vector<std::string> test_resolve{};
  // The most bytes of response head per address requested (status line,
  // header lines, trailers); more fails the request.
  std::size_t max_header_bytes = 64 * 1024;
};

}  // namespace vorlane_http
