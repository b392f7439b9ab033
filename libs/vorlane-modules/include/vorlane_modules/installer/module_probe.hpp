#pragma once

#include <memory>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/manifest/probe_result.hpp"
#include "vorlane_modules/package/staged_module.hpp"

namespace vorlane_modules::installer {

// The check an installation runs on each version that is new to the active
// set before it activates it: the module UI host mounts a UI module hidden
// and read-only, the worker runtime runs a worker module once.
//
// `probe` blocks its caller until it has an answer. The installation calls
// it on a thread of its own and stops waiting at its time limit: it then
// cancels `cancel` and abandons the call, so an implementation must return
// soon after the token is cancelled, and may keep using `module` (whose
// staged folder lasts as long as some holder keeps it) and the capabilities
// until it returns. Implementations are called from any thread.
class ModuleProbe {
 public:
  virtual ~ModuleProbe() = default;

  [[nodiscard]] virtual vorlane_model::error::Result<
      vorlane_module_contracts::manifest::ProbeResult>
  probe(std::shared_ptr<const package::StagedModule> module,
        const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
        const vorlane_model::import::CancelToken& cancel) = 0;
};

}  // namespace vorlane_modules::installer
