#pragma once

#include <memory>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/manifest/probe_result.hpp"
#include "vorlane_modules/installer/module_probe.hpp"
#include "vorlane_modules/package/staged_module.hpp"

namespace vorlane_module_runtime::probe {

// The probe of a staged worker module version: one canary run, whose known
// answer the version must reproduce before it may become active. A module
// providing "export.mdict" gets the export canary (its "payload/probe.json"
// is never read); any other must carry "payload/probe.json".
//
// `probe` blocks until the canary thread has ended and may be called from
// any thread; a cancel of its token (the installer's time limit) ends the
// worker within its 0.2 s grace. It answers the staged reference and the
// manifest's `provides`, or:
//   worker_kind_invalid    "Нужен worker probe" (not a worker)
//   worker_canary_missing  "В подписанном пакете нет canary"
//   worker_canary_failed   "Описание canary слишком велико" (over 1 MiB)
//   the JSON conversion of the description, the bounds and path errors of
//   `CanaryExpectation`, the canary's errors, and run_probe's.
class WorkerProbe final : public vorlane_modules::installer::ModuleProbe {
 public:
  explicit WorkerProbe(bool skip_os_signature = false) : skip_os_signature_(skip_os_signature) {}

  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::ProbeResult> probe(
      std::shared_ptr<const vorlane_modules::package::StagedModule> module,
      const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
      const vorlane_model::import::CancelToken& cancel) override;

 private:
  bool skip_os_signature_;
};

}  // namespace vorlane_module_runtime::probe
