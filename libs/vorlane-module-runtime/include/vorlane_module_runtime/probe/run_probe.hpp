#pragma once

#include <functional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_module_runtime::probe {

// The canary's work, given the probe's own token.
using CanaryWork =
    std::function<vorlane_model::error::Result<void>(const vorlane_model::import::CancelToken&)>;

// Runs `work` on a canary thread of its own with a fresh token, which a
// cancel of `caller` (the installer abandoning the probe at its limit)
// cancels too, and blocks until the thread has ended: its temporary folder
// is gone and its worker killed when this returns. A thread that ends
// without an answer: worker_probe_failed "Поток probe завершился"; one that
// cannot start: worker_probe_failed "Не удалось запустить поток probe".
[[nodiscard]] vorlane_model::error::Result<void> run_probe(
    const CanaryWork& work, const vorlane_model::import::CancelToken& caller);

}  // namespace vorlane_module_runtime::probe
