#pragma once

#include <memory>
#include <string>

#include "vorlane_desktop/core_update_runtime/host_pause.hpp"
#include "vorlane_desktop/core_update_runtime/recovery_receipt.hpp"
#include "vorlane_desktop/core_update_runtime/release_update.hpp"
#include "vorlane_desktop/core_update_runtime/signed_core.hpp"
#include "vorlane_desktop/core_updates/core_update_plan.hpp"
#include "vorlane_modules/installer/operation_lock.hpp"

namespace vorlane_desktop::core_update_runtime {

// A reviewed update between planning and preparing: what the user saw and
// the two signed releases as they were read, with the updater for the
// candidate. Shared: a prepared update keeps the selection it came from
// after a new one replaced it in the runtime.
struct Selection {
  std::string token;  // random UUID v4, made with the selection
  core_updates::CoreUpdatePlan plan;
  SignedCore next;
  SignedCore previous;
  ReleaseUpdate update;
};

// A prepared update between preparing and installing or cancelling. While
// it lives no module operation can start and the library does not write.
// Members go in reverse order of declaration, so dropping it drops the
// receipt and the selection, then lets module operations run again, then
// resumes the engine's writes.
struct Prepared {
  HostPause host_pause;
  vorlane_modules::installer::OperationGuard module_pause;
  std::shared_ptr<const Selection> selection;
  RecoveryReceipt receipt;  // as last written
};

}  // namespace vorlane_desktop::core_update_runtime
