#pragma once

#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_module_sdk::detail {

// Writes every byte to the descriptor, going on after short writes and
// interruptions; a failure is converted by the I/O conversion of `AppError`.
[[nodiscard]] vorlane_model::error::Result<void> write_all(int fd, std::string_view bytes);

}  // namespace vorlane_module_sdk::detail
