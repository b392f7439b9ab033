#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "curl_handles.hpp"
#include "transfer.hpp"
#include "vorlane_http/redirect_policy.hpp"
#include "wait_limits.hpp"

namespace vorlane_http::detail {

// Everything one request keeps until its response is dropped. The order of
// the members is the order of destruction backwards: the transfer leaves the
// multi handle before that closes, and the header lines outlive both.
struct ResponseState {
  HeaderList request_headers;
  HeaderList resolve;
  MultiHandle multi;
  std::unique_ptr<Transfer> transfer;
  std::vector<VisitedRequest> visited;
  WaitLimits limits;
  std::optional<vorlane_model::error::AppError> failure;
};

}  // namespace vorlane_http::detail
