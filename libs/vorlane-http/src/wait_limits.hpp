#pragma once

#include <chrono>
#include <optional>

#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_http::detail {

using Clock = std::chrono::steady_clock;

// What every wait of one request is bounded by.
struct WaitLimits {
  vorlane_model::import::CancelToken cancel;
  std::optional<Clock::time_point> deadline;  // the total time-out
  std::optional<std::chrono::milliseconds> read;
};

}  // namespace vorlane_http::detail
