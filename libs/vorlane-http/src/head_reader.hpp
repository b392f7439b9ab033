#pragma once

#include <cstddef>
#include <string_view>

#include "vorlane_http/response_headers.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_http::detail {

// Gathers one address's response head from the lines libcurl hands over:
// the status line, header lines and the blank line that ends a head. An
// interim 1xx head is dropped for the one after it; lines after the final
// head (trailers) are only counted. Every line counts against the cap.
class HeadReader {
 public:
  explicit HeadReader(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // Fails with `http_transfer_failed` when the head grows past the cap or a
  // status line is malformed; the transfer must stop then.
  [[nodiscard]] vorlane_model::error::Result<void> take(std::string_view line);

  [[nodiscard]] bool done() const { return done_; }
  [[nodiscard]] int status() const { return status_; }
  [[nodiscard]] const ResponseHeaders& headers() const { return headers_; }

 private:
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  int status_ = 0;
  bool done_ = false;
  ResponseHeaders headers_;
};

}  // namespace vorlane_http::detail
