#include "vorlane_desktop/import_sources/redirect_rule.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "vorlane_desktop/import_sources/usable_url.hpp"

namespace vorlane_desktop::import_sources {

namespace {

using vorlane_http::RedirectDecision;

// The download follows at most this many redirects.
constexpr std::size_t kMaxRedirects = 4;

bool local_ipv4(const std::array<std::uint8_t, 4>& a) {
  return a[0] == 0 || a[0] == 10 || a[0] == 127 ||  // this host, private, loopback
         (a[0] == 169 && a[1] == 254) ||            // link-local
         (a[0] == 172 && (a[1] & 0xf0) == 16) ||    // private
         (a[0] == 192 && a[1] == 168);              // private
}

bool local_ipv6(const std::array<std::uint8_t, 16>& a) {
  static constexpr std::array<std::uint8_t, 12> kMapped = {0, 0, 0, 0, 0,    0,
                                                           0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kMapped.begin(), kMapped.end(), a.begin()))
    return local_ipv4({a[12], a[13], a[14], a[15]});
  bool zero_head = std::all_of(a.begin(), a.begin() + 15, [](std::uint8_t b) { return b == 0; });
  if (zero_head && (a[15] == 0 || a[15] == 1)) return true;  // unspecified, loopback
  return (a[0] & 0xfe) == 0xfc ||                            // unique local
         (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) ||          // link-local
         (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0);            // site-local
}

bool local_name(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  return host == "localhost" || host.ends_with(".localhost");
}

bool names_local_host(const vorlane_model::url::Url& link) {
  return link.host && local_host(*link.host);
}

// Whether a numeric address is local; none for anything else.
std::optional<bool> local_number(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  const std::string text(host);
  std::array<std::uint8_t, 4> v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return local_ipv4(v4);
  std::array<std::uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) return local_ipv6(v6);
  return std::nullopt;
}

RedirectDecision refuse() {
  return RedirectDecision::refuse(kRedirectRefusal);
}

}  // namespace

bool local_host(std::string_view host) {
  return local_number(host).value_or(local_name(host));
}

vorlane_http::RedirectPolicy redirect_rule(const vorlane_model::url::Url& link) {
  return [local_allowed = names_local_host(link)](const vorlane_http::RedirectStep& step) {
    if (step.visited.size() > kMaxRedirects || !usable_url(step.target)) return refuse();
    if (step.visited.back().url.scheme == "https" && step.target.scheme != "https") return refuse();
    if (!local_allowed && local_host(*step.target.host)) return refuse();
    return RedirectDecision::follow();
  };
}

vorlane_http::RedirectPeerPolicy redirect_peer_rule(const vorlane_model::url::Url& link) {
  return [local_allowed = names_local_host(link)](const vorlane_http::RedirectPeer& peer) {
    // An address libcurl did not report as a number cannot be shown to be
    // public.
    if (!local_allowed && local_number(peer.peer_address).value_or(true)) return refuse();
    return RedirectDecision::follow();
  };
}

}  // namespace vorlane_desktop::import_sources
