// The two changes made without a reviewed plan: the rollback of an
// activation and the removal of a module.
#include <set>

#include "operation_tables.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::module_operations {
namespace {

using vorlane_model::error::Result;

std::unexpected<vorlane_model::error::AppError> set_changed() {
  return std::unexpected(operations_error("module_plan_stale", "Активный набор изменился"));
}

}  // namespace

Result<ModuleOperations::ActivationReceipt> ModuleOperations::rollback_activation(
    const std::string& id) {
  VORLANE_ASSIGN_OR_RETURN(OperationStatus status, operation(id));
  if (!status.done || !status.receipt) return set_changed();
  // A first look before waiting for the lock; the manager looks again under it.
  auto current = manager().snapshot();
  if (!current || current->revision != status.receipt->revision) return set_changed();
  return manager().rollback(status.base_revision, probe_, status.receipt->revision);
}

Result<void> ModuleOperations::remove(const ModuleId& module_id) {
  // The operation lock first, the writer guard after it: waiting for the
  // lock behind an install must not hold back every library write, and a
  // Core update holds the lock while it waits for the guard.
  const vorlane_model::import::CancelToken never;
  VORLANE_ASSIGN_OR_RETURN(auto held, manager().operation_lock().acquire(never));
  auto& modules = manager();
  return ui_service_->desktop().host().coordinate_module_removal(
      [&](const std::set<vorlane_module_contracts::manifest::ModuleRef>& job_refs) {
        modules.update_durable_refs(job_refs);
        return modules.remove_locked(held, module_id);
      });
}

}  // namespace vorlane_desktop::module_operations
