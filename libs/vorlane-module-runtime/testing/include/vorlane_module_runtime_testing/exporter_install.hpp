#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/installer/module_probe.hpp"

namespace vorlane_module_runtime_testing {

// A module manager over `root` whose trust store lists the test release key.
[[nodiscard]] vorlane_model::error::Result<
    std::shared_ptr<vorlane_modules::installer::ModuleManager>>
open_test_manager(const std::filesystem::path& root);

// Confirms a staged version without running it: for a module whose real
// runs differ from the canary it would fail.
class ConfirmingProbe final : public vorlane_modules::installer::ModuleProbe {
 public:
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::ProbeResult> probe(
      std::shared_ptr<const vorlane_modules::package::StagedModule> module,
      const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
      const vorlane_model::import::CancelToken& cancel) override;
};

// Writes the test worker as a signed export module package to `package`
// (module "org.vorlane.testexporter" 1.0.0 providing "export.mdict", its
// program and `scenario`, JSON text, in the payload), caches it and makes
// it the active version through `probe`: by default the worker probe, which
// runs the export canary on the staged version first.
[[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::ModuleRef>
install_exporter(vorlane_modules::installer::ModuleManager& manager,
                 const std::filesystem::path& package, const std::string& scenario,
                 std::shared_ptr<vorlane_modules::installer::ModuleProbe> probe = nullptr);

}  // namespace vorlane_module_runtime_testing
