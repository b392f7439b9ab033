#include "vorlane_modules/recovery/recover.hpp"

#include <utility>

#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/error.hpp"
#include "vorlane_modules/installer/module_manager.hpp"

namespace vorlane_modules::recovery {

namespace {

using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleSet;
using vorlane_module_contracts::manifest::UpdatePlan;
using State = vorlane_module_contracts::manifest::ModuleOperationState;
using installer::ModuleManager;

// Every version of `set` still verifies in place, checked in id order
// against a copy of the trust store (no manager lock is held meanwhile).
bool all_verify(const ModuleManager& manager, const ModuleSet& set) {
  auto trust = manager.trusted()->clone();
  for (const auto& [id, ref] : set) {
    if (!manager.store().verify_installed(ref, trust, manager.capabilities())) return false;
  }
  return true;
}

// Back from the set an interrupted commit left active to the set it
// replaced; nothing to download, nothing reused.
UpdatePlan rollback_plan(const registry::RegistrySnapshot& snapshot,
                         const UpdatePlan& interrupted) {
  UpdatePlan plan;
  plan.base_revision = snapshot.revision;
  plan.previous = snapshot.active;
  plan.next = interrupted.previous;
  return plan;
}

Result<void> settle(const ModuleManager& manager, const registry::UnfinishedOperation& operation) {
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, manager.snapshot());
  const auto& id = operation.operation_id;
  if (operation.state != State::committed || snapshot.active != operation.plan.next) {
    return manager.db()->state(
        id, State::failed,
        error("module_operation_interrupted", "Установка прервана; прежний набор сохранён"));
  }
  if (all_verify(manager, operation.plan.next))
    return manager.db()->state(id, State::ready, std::nullopt);
  VORLANE_TRY(manager.db()->commit(id, rollback_plan(snapshot, operation.plan)));
  return manager.db()->state(id, State::rolled_back, std::nullopt);
}

}  // namespace

Result<void> recover(const ModuleManager& manager) {
  VORLANE_ASSIGN_OR_RETURN(auto unfinished, manager.db()->unfinished());
  for (const auto& operation : unfinished) VORLANE_TRY(settle(manager, operation));
  return {};
}

}  // namespace vorlane_modules::recovery
