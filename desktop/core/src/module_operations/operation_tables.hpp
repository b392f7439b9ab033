#pragma once

#include <map>
#include <mutex>
#include <string>

#include "vorlane_desktop/module_operations/module_operations.hpp"
#include "vorlane_desktop/module_operations/monotonic_clock.hpp"
#include "vorlane_desktop/module_operations/operation_status.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/manifest/update_plan.hpp"

namespace vorlane_desktop::module_operations {

// One reviewed plan waiting for its start.
struct PendingPlan {
  vorlane_module_contracts::manifest::UpdatePlan plan;
  MonotonicClock::time_point created;
};

// One started operation; its thread holds the other share of `cancel`.
struct Running {
  OperationStatus status;
  vorlane_model::import::CancelToken cancel;
};

// The service's two tables. Lock order: operations_mutex, then plans_mutex.
struct ModuleOperations::Tables {
  mutable std::mutex operations_mutex;
  std::map<std::string, Running> operations;  // guarded by operations_mutex
  mutable std::mutex plans_mutex;
  std::map<std::string, PendingPlan> plans;  // guarded by plans_mutex
};

// The errors this service raises itself: not retryable, details null.
[[nodiscard]] vorlane_model::error::AppError operations_error(std::string code,
                                                              std::string message);

}  // namespace vorlane_desktop::module_operations
