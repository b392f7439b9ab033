#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/manifest/probe_result.hpp"
#include "vorlane_modules/installer/module_probe.hpp"
#include "vorlane_modules/package/staged_module.hpp"

namespace vorlane_modules::installer {

// What a probe answered within its limit, or none when it was abandoned.
using ProbeAnswer =
    std::optional<vorlane_model::error::Result<vorlane_module_contracts::manifest::ProbeResult>>;

// Runs `probe` on `module` on a thread of its own and waits at most `limit`,
// counted from before the thread starts. Past the limit the probe's token is
// cancelled and the call abandoned: the thread keeps the probe, the module
// (and so its staged folder) and a copy of the capabilities until the probe
// returns, and its answer is dropped. Fails only when no thread can start
// (`module_probe_failed` "Не удалось запустить проверку модуля").
[[nodiscard]] vorlane_model::error::Result<ProbeAnswer> run_probe(
    std::shared_ptr<ModuleProbe> probe, std::shared_ptr<const package::StagedModule> module,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
    std::chrono::milliseconds limit);

}  // namespace vorlane_modules::installer
