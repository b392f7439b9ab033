#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorlane_desktop::loopback_http {

// What one request head may hold. A longer target answers 414; more header
// bytes or lines answer 431. Browsers send a few hundred bytes in a dozen or
// two lines.
inline constexpr std::size_t kMaxTargetBytes = 8192;
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
inline constexpr std::size_t kMaxHeaderCount = 64;
// The most bytes read while looking for the end of a head: a request line
// with the longest target, then the header section.
inline constexpr std::size_t kMaxHeadBytes = kMaxTargetBytes + 64 + kMaxHeaderBytes;

// One parsed request head. Nothing is decoded: the target is as received;
// header values lose only their surrounding blanks.
struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  // The client asked to close (or spoke HTTP/1.0), or the request has a
  // body, which no answer reads, so the connection cannot be reused.
  bool close = false;

  // The value of the first header of that name (ASCII case-insensitive).
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

// A GET or HEAD whose Host is exactly `host`: the only requests the
// loopback servers answer (a repeated Host never gets this far). A page of
// another origin cannot send a matching Host, so this also keeps it out.
[[nodiscard]] bool is_read_of(const Request& request, std::string_view host);

// The raw target "/<first>/<rest>" split at its second slash; nothing when
// it does not start with a slash or has no second one.
[[nodiscard]] std::optional<std::pair<std::string_view, std::string_view>> split_first_segment(
    std::string_view target);

// The status to refuse a head with: 400, 414 or 431.
struct Refusal {
  int status;
};

// `head` holds the bytes read so far: a whole head ends in an empty line;
// one that does not is refused when it is already past the limits.
[[nodiscard]] std::variant<Request, Refusal> parse_request_head(std::string_view head);

// Where the head that `bytes` begins with ends (past its empty line), or
// nothing while it is incomplete.
[[nodiscard]] std::optional<std::size_t> head_end(std::string_view bytes);

}  // namespace vorlane_desktop::loopback_http
