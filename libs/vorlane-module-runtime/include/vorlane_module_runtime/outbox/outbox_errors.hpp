#pragma once

#include <cstdint>
#include <optional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/worker/outbox_ref.hpp"

namespace vorlane_module_runtime::outbox {

// worker_outbox_invalid "Некорректный путь outbox".
[[nodiscard]] vorlane_model::error::AppError bad_outbox_path();

// The checks of a reference made before its file is touched: the token, the
// canary budget, the plain name.
[[nodiscard]] vorlane_model::error::Result<void> check_reference(
    const vorlane_module_contracts::wire::OutboxRefV1& ref,
    const vorlane_model::import::CancelToken& cancel, std::optional<std::uint64_t> canary_budget);

}  // namespace vorlane_module_runtime::outbox
