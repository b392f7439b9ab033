#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vorlane_desktop::loopback_http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One answer. The server adds Content-Length, the fixed headers it was
// started with and, when it will close the connection, "Connection: close".
struct Response {
  int status = 200;
  Headers headers;
  // The body, unless `stream` is set.
  std::string body;
  // A streamed body of `stream_length` bytes: each call fills the front of
  // the buffer and answers how much it filled; 0 before the announced length
  // ends the connection, as the length cannot be met.
  std::uint64_t stream_length = 0;
  std::function<std::size_t(std::span<std::uint8_t>)> stream;

  [[nodiscard]] std::uint64_t body_length() const { return stream ? stream_length : body.size(); }
};

// An answer of `status` alone: no headers beyond what the server adds.
[[nodiscard]] Response status_only(int status);

// The status line and headers of `response`, ending in the empty line.
[[nodiscard]] std::string response_head(const Response& response, const Headers& fixed, bool close);

}  // namespace vorlane_desktop::loopback_http
