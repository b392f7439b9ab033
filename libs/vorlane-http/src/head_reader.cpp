/*
 * Parses a response head one line at a time: take counts the line's bytes, then treats it as a
 * status line, the closing blank line or a field for headers_.
 */
#include "head_reader.hpp"

#include <charconv>
#include <optional>

#include "vorlane_http/http_error.hpp"

namespace vorlane_http::detail {

namespace {

// "HTTP/1.1 200 OK" or "HTTP/2 200": the three digits after the first blank.
std::optional<int> status_of(std::string_view line) {
  const auto blank = line.find(' ');
  // "HTTP/2 200" has its blank at 6 and so needs ten characters; "HTTP/2 20" is refused before its
  // digits are read.
  if (blank == std::string_view::npos || line.size() < blank + 4) return std::nullopt;
  int status = 0;
  const char* first = line.data() + blank + 1;
  const auto [end, failure] = std::from_chars(first, first + 3, status);
  if (failure != std::errc() || end != first + 3 || status < 100) return std::nullopt;
  return status;
}

}  // namespace

vorlane_model::error::Result<void> HeadReader::take(std::string_view line) {
  bytes_ += line.size();
  if (bytes_ > max_bytes_)
    return std::unexpected(http_error(codes::kTransferFailed, "response head above the cap"));
  if (done_) return {};
  if (line.starts_with("HTTP/")) {
    const auto status = status_of(line);
    if (!status) return std::unexpected(http_error(codes::kTransferFailed, "bad status line"));
    status_ = *status;
    headers_.clear();
    return {};
  }
  if (line == "\r\n" || line == "\n") {
    // The blank line after a 103 leaves done_ false, so the next status line is still parsed.
    done_ = status_ >= 200;
    return {};
  }
  headers_.add_line(line);
  return {};
}

}  // namespace vorlane_http::detail
