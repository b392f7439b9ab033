// The entry points of an installation: the operation lock, the operation's
// id and row, and the final state of an operation that failed.
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_modules/error.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/resolver/plan_base.hpp"

namespace vorlane_modules::installer {
namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ActivationReceipt;
using vorlane_module_contracts::manifest::ModuleSet;
using vorlane_module_contracts::manifest::UpdatePlan;
using State = vorlane_module_contracts::manifest::ModuleOperationState;

// The plan that makes the set stored for an earlier revision active again;
// it downloads nothing, so every version of it must still be stored.
UpdatePlan rollback_plan(const registry::RegistrySnapshot& snapshot, ModuleSet stored) {
  UpdatePlan plan;
  // The current revision, not the restored one: a rollback is a new change on top of the active
  // set.
  plan.base_revision = snapshot.revision;
  plan.catalog_revision = 0;
  plan.previous = snapshot.active;
  // Listing every version as reused leaves the downloads empty, so install fetches nothing. The
  // loop has to run before the set is moved into the plan.
  for (const auto& [id, ref] : stored) plan.reused.push_back(ref);
  plan.next = std::move(stored);
  plan.download_bytes = 0;
  return plan;
}

}  // namespace

Result<ActivationReceipt> ModuleManager::apply_update(const UpdatePlan& plan,
                                                      std::shared_ptr<ModuleProbe> probe,
                                                      const CancelToken& cancel) const {
  // The guard lives until the function returns, so the lock covers the whole installation,
  // including the record of its outcome.
  VORLANE_ASSIGN_OR_RETURN(OperationGuard held, operation_lock_.acquire(cancel));
  return apply_locked(vorlane_model::id::new_uuid_v4_text(), plan, std::move(probe), cancel);
}

Result<ActivationReceipt> ModuleManager::apply_update_named(std::string_view operation_id,
                                                            const UpdatePlan& plan,
                                                            std::shared_ptr<ModuleProbe> probe,
                                                            const CancelToken& cancel) const {
  // Checked before waiting for the lock. The id is passed on as the caller wrote it, without being
  // brought to one form.
  if (!vorlane_model::id::Uuid::parse_any_form(operation_id)) {
    return std::unexpected(error("module_operation_invalid", "Некорректный ID операции"));
  }
  VORLANE_ASSIGN_OR_RETURN(OperationGuard held, operation_lock_.acquire(cancel));
  return apply_locked(operation_id, plan, std::move(probe), cancel);
}

Result<ActivationReceipt> ModuleManager::rollback(
    std::uint64_t revision, std::shared_ptr<ModuleProbe> probe,
    std::optional<std::uint64_t> expected_active) const {
  // Nothing can cancel a rollback.
  const CancelToken cancel;
  VORLANE_ASSIGN_OR_RETURN(OperationGuard held, operation_lock_.acquire(cancel));
  // Read with the lock held, so another operation that takes the same lock cannot change the
  // active set between this snapshot and the commit.
  VORLANE_ASSIGN_OR_RETURN(registry::RegistrySnapshot current, snapshot());
  // Lets a caller roll back only from the revision it last saw; without a value the rollback
  // starts from whatever is active.
  if (expected_active && current.revision != *expected_active) {
    return std::unexpected(error("module_plan_stale", "Активный набор изменился"));
  }
  VORLANE_ASSIGN_OR_RETURN(ModuleSet stored, db()->history(revision));
  const UpdatePlan plan = rollback_plan(current, std::move(stored));
  // Done before an operation row exists, so a stored set that no longer validates is refused
  // without leaving a failed operation. Install validates the set again.
  VORLANE_TRY(validate_set(plan.next));
  return apply_locked(vorlane_model::id::new_uuid_v4_text(), plan, std::move(probe), cancel);
}

// The caller must hold the operation lock. Errors up to and including start_operation are returned
// as they are; from then on a failed install is also recorded in the operation's row.
Result<ActivationReceipt> ModuleManager::apply_locked(std::string_view operation_id,
                                                      const UpdatePlan& plan,
                                                      std::shared_ptr<ModuleProbe> probe,
                                                      const CancelToken& cancel) const {
  VORLANE_TRY(cancel.check());
  VORLANE_ASSIGN_OR_RETURN(registry::RegistrySnapshot current, snapshot());
  // The plan may have been made some time ago, so it is checked against the snapshot just taken,
  // before anything is written.
  VORLANE_TRY(resolver::validate_plan_base(plan, current));
  VORLANE_TRY(db()->start_operation(operation_id, plan));
  auto receipt = install(operation_id, plan, probe, cancel);
  if (receipt) return receipt;
  AppError failure = std::move(receipt).error();
  // The error code alone decides: `cancelled`, as a stopped download returns it, ends as
  // cancelled, while a probe timeout, for example, ends as failed.
  const State final_state = failure.code == "cancelled" ? State::cancelled : State::failed;
  // When this write fails, its error is returned in place of the installation's own.
  VORLANE_TRY(db()->state(operation_id, final_state, failure));
  return std::unexpected(std::move(failure));
}

}  // namespace vorlane_modules::installer
