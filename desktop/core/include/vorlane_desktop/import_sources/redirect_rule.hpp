#pragma once

#include <string_view>

#include "vorlane_http/redirect_policy.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::import_sources {

// The text of every refused redirect of a link download.
inline constexpr const char* kRedirectRefusal = "Недопустимая переадресация";

// Whether a host names this machine or its local network: "localhost" or a
// name under ".localhost", or a loopback, unspecified, link-local or private
// IPv4 or IPv6 address (IPv4-mapped ones by their IPv4 part). `host` is a
// URL's serialised host ("[::1]") or a numeric address as connected ("::1").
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
