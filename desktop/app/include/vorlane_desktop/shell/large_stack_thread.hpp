#pragma once

#include <cstddef>
#include <functional>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::shell {

// The configuration is built on a thread of its own with this much stack:
// its generated builder nests deeply enough to need more than a worker's
// default.
inline constexpr std::size_t kConfigurationStackBytes = 8 * 1024 * 1024;

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for
// it to end. Fails when the thread cannot be started, or when `work` ends
// by an exception (it is caught on that thread, never carried over).
[[nodiscard]] vorlane_model::error::Result<void> run_on_own_stack(
    std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace vorlane_desktop::shell
