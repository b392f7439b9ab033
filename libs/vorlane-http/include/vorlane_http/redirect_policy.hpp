#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorlane_model/url/url.hpp"

namespace vorlane_http {

// One address the client requested and the response head it got.
struct VisitedRequest {
  vorlane_model::url::Url url;
  // The numeric address of the server that answered ("127.0.0.1", "::1"),
  // as the connection saw it; no name lookup of the caller's can differ.
  std::string peer_address;
  int status = 0;
};

// What the policy is asked about: a redirect response told the client to go
// to `target`. `visited` lists every address requested so far, the first
// request first; its last element is the response that redirects.
struct RedirectStep {
  const vorlane_model::url::Url& target;
  std::span<const VisitedRequest> visited;
};

// The policy's answer: follow, or stop the request with a text that becomes
// the message of the `http_redirect_refused` error.
struct RedirectDecision {
  std::optional<std::string> refusal;

  [[nodiscard]] static RedirectDecision follow() { return {}; }
  [[nodiscard]] static RedirectDecision refuse(std::string text) { return {std::move(text)}; }
};

// Asked before every redirect is followed, on the thread that reads the
// response. Without a policy the client follows no redirect: a 3xx response
// is the answer like any other.
using RedirectPolicy = std::function<RedirectDecision(const RedirectStep&)>;

// What the peer policy is asked about: the connection for a redirect target
// the redirect policy let through is made (or reused), and its request is
// about to be sent.
struct RedirectPeer {
  const vorlane_model::url::Url& target;
  // The numeric address connected to ("127.0.0.1", "::1"): what the
  // target's name resolved to, whoever resolved it.
  std::string_view peer_address;
};

// Asked once per redirect target before its request is sent, on the thread
// that waits for the response; a refusal ends the request with
// `http_redirect_refused` and the policy's text, and nothing is sent to that
// address. The first address is not asked about.
using RedirectPeerPolicy = std::function<RedirectDecision(const RedirectPeer&)>;

}  // namespace vorlane_http
