#pragma once

#include <string_view>

#include "vorlane_http/redirect_policy.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::import_sources {

// The text of every refused redirect of a link download.
inline constexpr const char* kRedirectRefusal = "Недопустимая переадресация";

// Whether a host names this machine or its local network: "localhost" or a
// name under ".localhost", or a loopback, unspecified, link-local, private,
// carrier-grade NAT (100.64.0.0/10), benchmarking (198.18.0.0/15),
// multicast or broadcast address. An IPv6 address that carries an IPv4 one
// (IPv4-compatible, IPv4-mapped, NAT64 64:ff9b::/96, 6to4 2002::/16) is
// judged by its IPv4 part. `host` is a URL's serialised host ("[::1]") or a
// numeric address as connected ("::1").
[[nodiscard]] bool local_host(std::string_view host);

// The redirects a download of `link` follows: at most four, each to a
// `usable_url`, none from https to http, and none to a `local_host` unless
// the link itself named one.
[[nodiscard]] vorlane_http::RedirectPolicy redirect_rule(const vorlane_model::url::Url& link);

// The same host rule for the address a followed redirect actually connected
// to, which catches a public name resolving to a local address.
[[nodiscard]] vorlane_http::RedirectPeerPolicy redirect_peer_rule(
    const vorlane_model::url::Url& link);

}  // namespace vorlane_desktop::import_sources
