#pragma once

#include <functional>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_search::morphology {

// Asked at each safe point of the morphology steps: success to go on, or the
// error (normally `cancelled`) that ends the step. A search passes its cancel
// token's check.
using CancelCheck = std::function<vorlane_model::error::Result<void>()>;

}  // namespace vorlane_search::morphology
