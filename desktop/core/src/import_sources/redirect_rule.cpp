#include "vorlane_desktop/import_sources/redirect_rule.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vorlane_desktop/import_sources/usable_url.hpp"

namespace vorlane_desktop::import_sources {

namespace {

using vorlane_http::RedirectDecision;

// The download follows at most this many redirects.
constexpr std::size_t kMaxRedirects = 4;

using Ipv4 = std::array<std::uint8_t, 4>;
using Ipv6 = std::array<std::uint8_t, 16>;

bool local_ipv4(const Ipv4& a) {
  return a[0] == 0 || a[0] == 10 || a[0] == 127 ||  // this host, private, loopback
         (a[0] == 100 && (a[1] & 0xc0) == 64) ||    // carrier-grade NAT, 100.64.0.0/10
         (a[0] == 169 && a[1] == 254) ||            // link-local
         (a[0] == 172 && (a[1] & 0xf0) == 16) ||    // private
         (a[0] == 192 && a[1] == 168) ||            // private
         (a[0] == 198 && (a[1] & 0xfe) == 18) ||    // benchmarking, 198.18.0.0/15
         (a[0] & 0xf0) == 224 ||                    // multicast, 224.0.0.0/4
         a == Ipv4{255, 255, 255, 255};             // broadcast
}

bool starts_with(const Ipv6& a, std::span<const std::uint8_t> prefix) {
  return std::equal(prefix.begin(), prefix.end(), a.begin());
}

Ipv4 ipv4_at(const Ipv6& a, std::size_t at) {
  return {a[at], a[at + 1], a[at + 2], a[at + 3]};
}

// The IPv4 address that an IPv6 address carries and that a gateway on the
// way (or the host itself) would reach: the IPv4-compatible and mapped
// forms, NAT64 and 6to4. None for any other.
std::optional<Ipv4> embedded_ipv4(const Ipv6& a) {
  static constexpr std::array<std::uint8_t, 12> kCompatible = {};
  static constexpr std::array<std::uint8_t, 12> kMapped = {0, 0, 0, 0, 0,    0,
                                                           0, 0, 0, 0, 0xff, 0xff};
  static constexpr std::array<std::uint8_t, 12> kNat64 = {0, 0x64, 0xff, 0x9b, 0, 0,
                                                          0, 0,    0,    0,    0, 0};
  static constexpr std::array<std::uint8_t, 2> k6to4 = {0x20, 0x02};
  if (starts_with(a, kCompatible) || starts_with(a, kMapped) || starts_with(a, kNat64))
    return ipv4_at(a, 12);
  if (starts_with(a, k6to4)) return ipv4_at(a, 2);
  return std::nullopt;
}

bool local_ipv6(const Ipv6& a) {
  // The compatible form covers "::" and "::1" too, as 0.0.0.0 and 0.0.0.1.
  if (const auto v4 = embedded_ipv4(a)) return local_ipv4(*v4);
  return (a[0] & 0xfe) == 0xfc ||                    // unique local
         (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) ||  // link-local
         (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) ||  // site-local
         a[0] == 0xff;                               // multicast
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
  Ipv4 v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return local_ipv4(v4);
  Ipv6 v6{};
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
