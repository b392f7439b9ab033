#pragma once

#include <cstdint>

#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::module_operations {

// The engine's running exports plus its stored jobs before `ready`, read
// 100 jobs a page.
[[nodiscard]] vorlane_model::error::Result<std::uint64_t> count_active_jobs(
    const vorlane_host::Host& engine);

}  // namespace vorlane_desktop::module_operations
