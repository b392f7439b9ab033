/*
 * Turns the raw bytes of one HTTP/1.x request head into a Request, or into the status to refuse it
 * with. The session loop calls head_end to find where a head stops, then parse_request_head, which
 * reads the request line, then each header line, and last checks the headers together. Each step
 * fills the same Request, and the first refusal ends the parse. The remaining functions let
 * handlers query the result without copying text.
 */
#include "vorlane_desktop/loopback_http/request_head.hpp"

#include <algorithm>
#include <array>

namespace vorlane_desktop::loopback_http {
namespace {

// The methods of HTTP/1.1; any other answers 400 before a handler sees it.
constexpr std::array<std::string_view, 9> kMethods = {
    "GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "CONNECT", "TRACE"};
constexpr std::string_view kLineEnd = "\r\n";

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// Bytes of 128 and above fail whether char is signed or not: they are either negative or past 126.
bool token_char(char c) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return c > 32 && c < 127 && kSeparators.find(c) == std::string_view::npos;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<Refusal> read_request_line(std::string_view line, Request& out) {
  const std::size_t method_end = line.find(' ');
  if (method_end == std::string_view::npos) return Refusal{400};
  out.method = std::string(line.substr(0, method_end));
  if (std::find(kMethods.begin(), kMethods.end(), out.method) == kMethods.end()) {
    return Refusal{400};
  }
  const std::size_t target_end = line.find(' ', method_end + 1);
  if (target_end == std::string_view::npos) {
    // Without a second space the line may simply have been cut short by an oversized target, hence
    // 414 for a long one.
    return Refusal{line.size() - method_end > kMaxTargetBytes ? 414 : 400};
  }
  if (target_end - method_end - 1 > kMaxTargetBytes) return Refusal{414};
  out.target = std::string(line.substr(method_end + 1, target_end - method_end - 1));
  const std::string_view version = line.substr(target_end + 1);
  // The cast keeps bytes of 128 and above from counting as control characters where char is
  // signed.
  const bool control = std::any_of(out.target.begin(), out.target.end(), [](char c) {
    return static_cast<unsigned char>(c) < 33 || c == 127;
  });
  if (out.target.empty() || control || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return Refusal{400};
  }
  out.close = version == "HTTP/1.0";
  return std::nullopt;
}

std::optional<Refusal> read_header_line(std::string_view line, Request& out) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return Refusal{400};
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trim_blanks(line.substr(colon + 1));
  // A blank is no token character, so "Host : x" and a folded continuation line are both refused.
  if (!std::all_of(name.begin(), name.end(), token_char) ||
      value.find_first_of("\r\n") != std::string_view::npos) {
    return Refusal{400};
  }
  out.headers.emplace_back(name, value);
  return std::nullopt;
}

bool lists_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    // The clamps handle the last item, which has no comma: "keep-alive, close" yields
    // "keep-alive", then " close", then an empty list.
    const std::size_t comma = std::min(list.find(','), list.size());
    if (same_name(trim_blanks(list.substr(0, comma)), token)) return true;
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  return false;
}

// A second Host is refused, as is any framing this server does not read.
std::optional<Refusal> check_headers(Request& out) {
  std::size_t hosts = 0;
  for (const auto& [name, value] : out.headers) {
    if (same_name(name, "Host")) ++hosts;
    if (same_name(name, "Connection") && lists_token(value, "close")) out.close = true;
    // Such a request is still parsed, but its connection must close: the session erases only the
    // head from its buffer, so body bytes would be read as the next head.
    if (same_name(name, "Transfer-Encoding") ||
        (same_name(name, "Content-Length") && value != "0")) {
      out.close = true;
    }
  }
  if (hosts > 1) return Refusal{400};
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The view points into this Request and is valid only while its headers stay unchanged.
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

bool is_read_of(const Request& request, std::string_view host) {
  // A missing Host gives an empty optional, which never equals `host`, so the request is turned
  // down.
  return request.header("Host") == host && (request.method == "GET" || request.method == "HEAD");
}

std::optional<std::pair<std::string_view, std::string_view>> split_first_segment(
    std::string_view target) {
  if (!target.starts_with('/')) return std::nullopt;
  target.remove_prefix(1);
  const std::size_t slash = target.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // "/a/b/c" gives "a" and "b/c"; either part may be empty. Both are views into the caller's
  // target.
  return std::pair{target.substr(0, slash), target.substr(slash + 1)};
}

std::optional<std::size_t> head_end(std::string_view bytes) {
  const std::size_t blank = bytes.find("\r\n\r\n");
  if (blank == std::string_view::npos) return std::nullopt;
  return blank + 4;
}

std::variant<Request, Refusal> parse_request_head(std::string_view head) {
  const auto end = head_end(head);
  const std::size_t line_end = head.find(kLineEnd);
  if (line_end == std::string_view::npos) return Refusal{head.size() > kMaxTargetBytes ? 414 : 400};
  Request request;
  // Judged before the header section, so an overlong target answers 414 even when the head is also
  // incomplete.
  if (auto refused = read_request_line(head.substr(0, line_end), request)) return *refused;
  if (!end || *end - line_end - kLineEnd.size() > kMaxHeaderBytes) return Refusal{431};
  // Keeps the last header's line end but drops the empty line. With line_end 14 and "Host: x"
  // following, *end is 27 and 9 bytes remain; with no headers the length is 0.
  std::string_view rest = head.substr(line_end + kLineEnd.size(), *end - line_end - 4);
  while (!rest.empty()) {
    const std::size_t next = std::min(rest.find(kLineEnd), rest.size());
    if (request.headers.size() == kMaxHeaderCount) return Refusal{431};
    if (auto refused = read_header_line(rest.substr(0, next), request)) return *refused;
    rest.remove_prefix(std::min(next + kLineEnd.size(), rest.size()));
  }
  if (auto refused = check_headers(request)) return *refused;
  return request;
}

}  // namespace vorlane_desktop::loopback_http
