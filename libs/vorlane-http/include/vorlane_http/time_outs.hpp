#pragma once

#include <chrono>
#include <optional>

namespace vorlane_http {

// The time limits of one request, each optional. An absent limit means no
// limit of the client's own; connecting then ends only by libcurl's own
// default of 300 seconds.
struct TimeOuts {
  // From the start of a connection until the TLS handshake is done, per
  // address requested (every redirect target connects anew).
  std::optional<std::chrono::milliseconds> connect{};
  // The longest wait for the next bytes of a response (head or body) while
  // the caller waits for them; time spent between the caller's reads does not
  // count.
  std::optional<std::chrono::milliseconds> read{};
  // From `Client::get` until the body's end has been read, redirects
  // included; a caller that reads too slowly runs out of it too.
  std::optional<std::chrono::milliseconds> total{};
};

}  // namespace vorlane_http
