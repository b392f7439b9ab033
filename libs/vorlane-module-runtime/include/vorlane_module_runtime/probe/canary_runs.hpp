#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_runtime/probe/canary_expectation.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"

namespace vorlane_module_runtime::probe {

// The two canaries, each the work item of one canary thread. Everything they
// make lies in a new private temporary folder, removed on every path before
// they return.

// Imports the samples through the worker into a `CanarySink` with a 16 MiB
// budget per outbox file and verifies what it recorded.
[[nodiscard]] vorlane_model::error::Result<void> import_canary(
    const process::WorkerInvocation& invocation,
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
    const CanaryExpectation& expectation, const vorlane_model::import::CancelToken& cancel,
    bool skip_signature);

// Builds a one-article package, exports it through the worker
// (`export_::run_export`, which verifies the pair) and reads the article
// back: an open or lookup failure is worker_canary_failed "Статья canary не
// читается", a missing or altered article "Экспортёр изменил содержание
// canary".
[[nodiscard]] vorlane_model::error::Result<void> export_canary(
    const process::WorkerInvocation& invocation,
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
    const vorlane_model::import::CancelToken& cancel, bool skip_signature);

}  // namespace vorlane_module_runtime::probe
