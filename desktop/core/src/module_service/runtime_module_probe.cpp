#include "vorlane_desktop/module_service/runtime_module_probe.hpp"

#include <chrono>
#include <utility>

#include "vorlane_desktop/module_service/probe_session.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_module_runtime/probe/worker_probe.hpp"
#include "vorlane_modules/installer/probe_time_limit.hpp"

namespace vorlane_desktop::module_service {

namespace {

// A little less than the installation waits for a probe, so that a panel
// that never gets ready ends with the UI probe's own time-out (and its
// version quarantined) rather than with the installation abandoning it.
std::chrono::milliseconds ui_wait_limit() {
  return vorlane_modules::installer::probe_time_limit() * 9 / 10;
}

}  // namespace

// A worker is never mounted: the worker runtime runs its canary. A UI
// module waits for the page and stops at once when the installation gives
// up on it.
vorlane_model::error::Result<vorlane_module_contracts::manifest::ProbeResult>
RuntimeModuleProbe::probe(
    std::shared_ptr<const vorlane_modules::package::StagedModule> module,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
    const vorlane_model::import::CancelToken& cancel) {
  using vorlane_module_contracts::manifest::ModuleKind;
  if (module->manifest.kind == ModuleKind::worker) {
    return vorlane_module_runtime::probe::WorkerProbe().probe(std::move(module), capabilities,
                                                              cancel);
  }
  VORLANE_ASSIGN_OR_RETURN(auto session, ProbeSession::open(host_, std::move(module)));
  return session->wait(ui_wait_limit(), cancel);
}

}  // namespace vorlane_desktop::module_service
