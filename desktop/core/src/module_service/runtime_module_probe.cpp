#include "vorlane_desktop/module_service/runtime_module_probe.hpp"

#include "vorlane_desktop/module_service/host_errors.hpp"

namespace vorlane_desktop::module_service {

// Nothing probes yet: every new version is refused, as a silent panel is.
vorlane_model::error::Result<vorlane_module_contracts::manifest::ProbeResult>
RuntimeModuleProbe::probe(
    std::shared_ptr<const vorlane_modules::package::StagedModule> module,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
    const vorlane_model::import::CancelToken& cancel) {
  (void)module;
  (void)capabilities;
  (void)cancel;
  return std::unexpected(bad("module_ui_probe_timeout"));
}

}  // namespace vorlane_desktop::module_service
