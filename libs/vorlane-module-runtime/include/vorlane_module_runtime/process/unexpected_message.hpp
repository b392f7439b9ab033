#pragma once

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_module_runtime::process {

// worker_protocol_invalid "Неизвестное сообщение worker": a message type the
// run does not take at that point.
[[nodiscard]] vorlane_model::error::AppError unexpected_message();

}  // namespace vorlane_module_runtime::process
