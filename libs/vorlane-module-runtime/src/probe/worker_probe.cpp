/*
 * Decides whether a staged worker module works by running one canary on it. A module that provides
 * the export capability gets the export canary; otherwise the module's own canary description is
 * read and an import is run against it. Either canary goes through run_probe, which runs it on a
 * separate thread under a token of its own linked to the installer's. Success returns the module's
 * reference and its list of capabilities.
 */
#include "vorlane_module_runtime/probe/worker_probe.hpp"

#include <algorithm>
#include <chrono>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_module_runtime/export/choose_export_module.hpp"
#include "vorlane_module_runtime/probe/canary_expectation.hpp"
#include "vorlane_module_runtime/probe/canary_runs.hpp"
#include "vorlane_module_runtime/probe/run_probe.hpp"

namespace vorlane_module_runtime::probe {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_modules::package::StagedModule;

// The probe's run: no lease (the version may be an installed but inactive
// one, which a removal can delete once the installer has given up), so the
// installer's cancel at its time limit ends the worker before it returns.
process::WorkerInvocation plan(const StagedModule& module,
                               const vorlane_model::import::CancelToken& installer) {
  using namespace std::chrono_literals;
  // `abandon` is the installer's own token, while the canary works under the token that run_probe
  // derives from it.
  return {.module_ref = module.module_ref,
          .root = module.root,
          .entrypoint = module.manifest.entrypoint,
          .cancel_grace = 200ms,
          .abandon = installer};
}

// The signed package's own canary description, read and checked before any
// worker starts.
Result<CanaryExpectation> expectation_of(const StagedModule& module) {
  // The file must be declared in the manifest, not merely lie in the folder, before it is read.
  if (!declares_data_file(module.manifest, kCanaryFile)) {
    return fail("worker_canary_missing", "В подписанном пакете нет canary");
  }
  VORLANE_ASSIGN_OR_RETURN(const auto bytes,
                           vorlane_model::fs::read_bounded(
                               module.root / kCanaryFile, kMaxCanaryFileBytes,
                               vorlane_model::error::AppError("worker_canary_failed",
                                                              "Описание canary слишком велико")));
  VORLANE_ASSIGN_OR_RETURN(auto expectation, CanaryExpectation::parse(bytes));
  // Sizes and paths are checked here because import_canary later joins the paths to the module
  // root without checking them again.
  VORLANE_TRY(expectation.check_bounds());
  VORLANE_TRY(expectation.check_paths(module.manifest));
  return expectation;
}

// Export wins when a module provides other capabilities as well: probe then runs only the export
// canary.
bool provides_export(const StagedModule& module) {
  return std::ranges::find(module.manifest.provides, export_::kExportCapability) !=
         module.manifest.provides.end();
}

}  // namespace

Result<vorlane_module_contracts::manifest::ProbeResult> WorkerProbe::probe(
    std::shared_ptr<const StagedModule> module,
    const vorlane_module_contracts::compatibility::CoreCapabilities& /*capabilities*/,
    const vorlane_model::import::CancelToken& cancel) {
  if (module->manifest.kind != vorlane_module_contracts::manifest::ModuleKind::worker) {
    return fail("worker_kind_invalid", "Нужен worker probe");
  }
  const auto invocation = plan(*module, cancel);
  const bool skip = skip_os_signature_;
  if (provides_export(*module)) {
    // The lambda may capture locals by reference because run_probe joins its thread before it
    // returns.
    VORLANE_TRY(run_probe(
        [&](const auto& token) { return export_canary(invocation, module->manifest, token, skip); },
        cancel));
  } else {
    // Read outside run_probe, so a missing or malformed description is reported without starting
    // the canary thread.
    VORLANE_ASSIGN_OR_RETURN(const auto expectation, expectation_of(*module));
    VORLANE_TRY(run_probe(
        [&](const auto& token) {
          return import_canary(invocation, module->manifest, expectation, token, skip);
        },
        cancel));
  }
  return vorlane_module_contracts::manifest::ProbeResult{module->module_ref,
                                                         module->manifest.provides};
}

}  // namespace vorlane_module_runtime::probe
