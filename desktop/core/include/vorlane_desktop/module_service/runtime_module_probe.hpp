#pragma once

#include <memory>

#include "vorlane_modules/installer/module_probe.hpp"

namespace vorlane_desktop::module_service {

class ModuleUiService;

// The installer's ModuleProbe of this program: a UI module mounted hidden
// and read-only through the UI host, a worker module run once through the
// worker runtime's probe.
class RuntimeModuleProbe final : public vorlane_modules::installer::ModuleProbe {
 public:
  explicit RuntimeModuleProbe(std::shared_ptr<ModuleUiService> host) : host_(std::move(host)) {}

  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::ProbeResult> probe(
      std::shared_ptr<const vorlane_modules::package::StagedModule> module,
      const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
      const vorlane_model::import::CancelToken& cancel) override;

 private:
  std::shared_ptr<ModuleUiService> host_;
};

}  // namespace vorlane_desktop::module_service
