#pragma once

#include <chrono>
#include <memory>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/manifest/probe_result.hpp"
#include "vorlane_modules/installer/module_probe.hpp"
#include "vorlane_modules/package/staged_module.hpp"

namespace vorlane_modules::installer {

// Runs `probe` on `module` on a thread of its own and waits at most `limit`,
// counted from before the thread starts. Past the limit the probe's token is
// cancelled and the call abandoned with `module_probe_timeout` "Проверка
// модуля не завершилась вовремя": the thread keeps the probe, the module
// (and so its staged folder) and a copy of the capabilities until the probe
// returns, and its answer is dropped.
[[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::ProbeResult>
run_probe(std::shared_ptr<ModuleProbe> probe, std::shared_ptr<const package::StagedModule> module,
          const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
          std::chrono::milliseconds limit);

}  // namespace vorlane_modules::installer
