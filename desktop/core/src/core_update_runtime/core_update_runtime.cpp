/*
 * Keeps what the steps of a Core update share: settings, recovery folder, the current selection
 * and the prepared update. A step takes the guard from begin_step, asks idle and jobs whether
 * other work is in the way, and moves the prepared update out of its slot before acting on it.
 * Each slot is read and changed under its mutex. The receipt on disk outlives the process, and
 * restore_pins reads it to tell the module manager which versions a way back needs.
 */
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"

#include <utility>

#include "vorlane_desktop/core_update_runtime/build_identity.hpp"
#include "vorlane_desktop/core_update_runtime/leftover_temporaries.hpp"
#include "vorlane_desktop/core_update_runtime/receipt_file.hpp"
#include "vorlane_desktop/core_updates/channel_trust.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/jobs/job_stage.hpp"
#include "vorlane_modules/installer/module_manager.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

using vorlane_model::error::Result;

// A page shorter than this marks the end of the engine's job list.
constexpr std::uint32_t kJobPage = 100;

constexpr const char* kPreviousUntrusted =
    "Предыдущий Core больше не проходит текущую проверку доверия; откат заблокирован";

bool unfinished(vorlane_model::jobs::JobStage stage) {
  // Relies on the order of the enumerators: a stage whose value is below ready counts as
  // unfinished, so a new stage must be placed on the right side of it.
  return static_cast<int>(stage) < static_cast<int>(vorlane_model::jobs::JobStage::ready);
}

// Every version the receipt's way back needs, each once.
vorlane_modules::installer::ModuleManager::RefSet recovery_refs(const RecoveryReceipt& receipt) {
  vorlane_modules::installer::ModuleManager::RefSet refs;
  for (const auto& [id, ref] : receipt.plan.module_set) refs.insert(ref);
  for (const auto& ref : receipt.backup_receipt.modules) refs.insert(ref);
  return refs;
}

}  // namespace

// Engine and module operations are held weakly, so this object does not keep the engine alive
// while close_profile waits for it to end.
CoreUpdateRuntime::CoreUpdateRuntime(
    std::shared_ptr<const ModuleManager> manager, std::weak_ptr<vorlane_host::Host> engine,
    std::weak_ptr<const module_operations::ModuleOperations> operations,
    CoreCapabilities capabilities, std::filesystem::path profile,
    std::filesystem::path recovery_folder, UpdateSettings settings)
    : capabilities_(std::move(capabilities)),
      profile_(std::move(profile)),
      recovery_folder_(std::move(recovery_folder)),
      settings_(std::move(settings)),
      manager_(std::move(manager)),
      engine_(std::move(engine)),
      operations_(std::move(operations)) {}

Result<std::shared_ptr<CoreUpdateRuntime>> CoreUpdateRuntime::create(
    std::shared_ptr<const ModuleManager> manager, std::weak_ptr<vorlane_host::Host> engine,
    std::weak_ptr<const module_operations::ModuleOperations> operations,
    CoreCapabilities capabilities, std::filesystem::path profile,
    std::filesystem::path recovery_folder, UpdateSettings settings) {
  // The folder must exist before it can be listed for leftovers.
  VORLANE_TRY(vorlane_model::fs::create_folders(recovery_folder));
  // Runs before the object exists, so no download of this runtime can have its temporary file
  // swept away.
  VORLANE_TRY(remove_leftover_temporaries(recovery_folder));
  return std::shared_ptr<CoreUpdateRuntime>(new CoreUpdateRuntime(
      std::move(manager), std::move(engine), std::move(operations), std::move(capabilities),
      std::move(profile), std::move(recovery_folder), std::move(settings)));
}

CoreStatus CoreUpdateRuntime::status() const {
  const bool configured =
      core_updates::channel_trust(settings_.channel, settings_.public_key).has_value();
  // The online setting alone is not enough: without an accepted channel and key, online is
  // reported as false.
  return CoreStatus{capabilities_.core_version.text(), this_build_id(), configured,
                    configured && settings_.online, nullptr};
}

Result<vorlane_modules::installer::OperationGuard> CoreUpdateRuntime::begin_step(
    const vorlane_model::import::CancelToken& cancel) const {
  // The lock lasts as long as the returned guard, so the caller must keep the guard through its
  // whole step.
  return step_lock_.acquire(cancel);
}

Result<void> CoreUpdateRuntime::idle() const {
  auto operations = operations_.lock();
  // Module operations that no longer exist count as idle.
  if (operations && operations->busy())
    return vorlane_model::error::fail("module_operation_active",
                                      "Дождитесь завершения операции модулей");
  return {};
}

Result<std::uint64_t> CoreUpdateRuntime::jobs() const {
  auto engine = engine_.lock();
  // A closed engine is an error and not a count of zero, which callers take as leave to go on.
  if (!engine) return vorlane_model::error::fail("core_profile_closed", "Профиль уже закрыт");
  // Exports are added to the unfinished jobs: 2 active exports and 3 unfinished jobs give 5.
  std::uint64_t count = engine->active_exports();
  std::optional<std::string> cursor;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(const auto page, engine->jobs_page(cursor, kJobPage));
    for (const auto& job : page) count += unfinished(job.stage) ? 1 : 0;
    // With 250 jobs the pages hold 100, 100 and 50, and the short one ends the walk. With exactly
    // 200, a third, empty page ends it, so back() below never meets an empty page.
    if (page.size() < kJobPage) return count;
    cursor = page.back().job_id;
  }
}

Result<void> CoreUpdateRuntime::write_receipt(const RecoveryReceipt& receipt) const {
  return core_update_runtime::write_receipt(recovery_folder_, receipt);
}

Result<void> CoreUpdateRuntime::restore_pins() const {
  VORLANE_ASSIGN_OR_RETURN(auto receipt, read_receipt(recovery_folder_));
  if (!receipt) return {};
  // The versions are pinned only while the previous Core still verifies, since they serve the way
  // back to it.
  if (receipt->previous.verify(*manager_)) {
    manager_->set_core_recovery_refs(recovery_refs(*receipt));
    return {};
  }
  // With no way back, the pins are cleared and the reason is stored in the receipt. Its state
  // stays as it was, and the call succeeds if the write does.
  manager_->set_core_recovery_refs({});
  receipt->error = kPreviousUntrusted;
  return write_receipt(*receipt);
}

Result<void> CoreUpdateRuntime::restore_open_pins() const {
  VORLANE_ASSIGN_OR_RETURN(const auto receipt, read_receipt(recovery_folder_));
  // A receipt that is not open leaves the manager's pins as they are; they are neither set nor
  // cleared.
  if (!receipt || !is_open(receipt->state)) return {};
  return restore_pins();
}

void CoreUpdateRuntime::put_selection(std::shared_ptr<const Selection> selection) {
  std::lock_guard lock(selection_mutex_);
  // The old selection ends up in the parameter, which outlives the lock, so this reference to it
  // is dropped outside the mutex.
  selection_.swap(selection);
}

std::shared_ptr<const Selection> CoreUpdateRuntime::selection() const {
  std::lock_guard lock(selection_mutex_);
  return selection_;
}

std::shared_ptr<const Selection> CoreUpdateRuntime::take_selection() {
  std::lock_guard lock(selection_mutex_);
  // The slot is emptied under the same lock, so of two callers only one gets the selection.
  return std::exchange(selection_, nullptr);
}

// What the slot held before goes after the mutex is let go: dropping a
// prepared update resumes the engine's writes.
void CoreUpdateRuntime::put_prepared(Prepared prepared) {
  // Must be declared before the lock: locals are destroyed in reverse order, so the mutex is free
  // by the time the old update goes.
  std::optional<Prepared> replaced;
  std::lock_guard lock(prepared_mutex_);
  if (prepared_) replaced.emplace(std::move(*prepared_));
  prepared_.reset();
  prepared_.emplace(std::move(prepared));
}

bool CoreUpdateRuntime::has_prepared() const {
  std::lock_guard lock(prepared_mutex_);
  return prepared_.has_value();
}

std::optional<Prepared> CoreUpdateRuntime::take_prepared() {
  std::optional<Prepared> taken;
  std::lock_guard lock(prepared_mutex_);
  if (prepared_) taken.emplace(std::move(*prepared_));
  // Moving the value out leaves the optional engaged; without the reset has_prepared would still
  // return true.
  prepared_.reset();
  return taken;
}

Result<vorlane_modules::registry::RegistrySnapshot> CoreUpdateRuntime::unchanged_modules(
    const core_updates::CoreUpdatePlan& plan, const char* stale) const {
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, manager_->snapshot());
  // The plan was made for one registry revision and one active module set, and a change in either
  // makes it stale. The caller supplies the message.
  if (snapshot.revision != plan.registry_revision || snapshot.active != plan.module_set)
    return vorlane_model::error::fail("core_plan_stale", stale);
  return snapshot;
}

void CoreUpdateRuntime::keep_installed(Prepared prepared) {
  std::lock_guard lock(prepared_mutex_);
  // Held here rather than dropped, because dropping it would resume the engine's writes while the
  // new build still waits for its start.
  installed_.emplace(std::move(prepared));
}

}  // namespace vorlane_desktop::core_update_runtime
