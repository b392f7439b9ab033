#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "vorlane_desktop/module_operations/module_page.hpp"
#include "vorlane_desktop/module_operations/monotonic_clock.hpp"
#include "vorlane_desktop/module_operations/operation_status.hpp"
#include "vorlane_desktop/module_operations/plan_review.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/manifest/module_operation_records.hpp"
#include "vorlane_module_contracts/manifest/update_plan.hpp"
#include "vorlane_module_contracts/manifest/update_request.hpp"
#include "vorlane_module_contracts/semver/version.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/installer/module_probe.hpp"

namespace vorlane_desktop::module_service {
class ModuleUiService;
}

namespace vorlane_desktop::module_operations {

// The native side of the page's module manager: reviewed plans waiting for
// the user's confirmation, the one module operation started from them, the
// module list, the planners, the rollback of an activation and the removal
// of a module. One per run, made by the start-up once the module UI host
// exists and kept in ModuleControlState.
//
// Threads: every member may be called from any thread. `list`, the
// planners, `operation`, `active_jobs`, `rollback_activation` and `remove`
// read the registry or the library engine, or wait for the module
// operation lock, and block; `start`, `cancel`, `discard` and `busy` only
// touch the two tables. A started operation runs on a thread of its own,
// because the module manager's calls block and only one runs at a time; a
// long download never holds a command's thread.
//
// Locks: the operations table before the plans table (only `start` holds
// both); neither is held across a call into the module manager. The plans
// table is held while expired plans are purged and a plan is stored, never
// while the library's jobs are counted. `remove` waits for the module
// operation lock before the engine's writer guard, in the program's order
// written at OperationLock.
//
// Dropping the service cancels a running operation and joins its thread.
class ModuleOperations {
 public:
  using ModuleId = vorlane_module_contracts::manifest::ModuleId;
  using UpdatePlan = vorlane_module_contracts::manifest::UpdatePlan;
  using UpdateRequest = vorlane_module_contracts::manifest::UpdateRequest;
  using ActivationReceipt = vorlane_module_contracts::manifest::ActivationReceipt;
  using Version = vorlane_module_contracts::semver::Version;
  using ModuleManager = vorlane_modules::installer::ModuleManager;
  using ModuleProbe = vorlane_modules::installer::ModuleProbe;
  template <class T>
  using Result = vorlane_model::error::Result<T>;

  // A plan this old or older is expired, and at most this many wait.
  static constexpr std::chrono::seconds kPlanLifetime{600};
  static constexpr std::size_t kPlanLimit = 16;
  // How often a start with after_jobs counts the library's work again.
  static constexpr std::chrono::milliseconds kJobPollInterval{100};

  // The program's service: every installation is probed through a
  // RuntimeModuleProbe over `ui_service`.
  explicit ModuleOperations(std::shared_ptr<module_service::ModuleUiService> ui_service,
                            std::shared_ptr<const MonotonicClock> clock = nullptr);
  // How the library's unfinished work is counted: by default the engine's
  // running exports and its stored jobs before `ready`.
  using JobCounter = std::function<Result<std::uint64_t>()>;
  // The same with another probe, and another job count (tests).
  ModuleOperations(std::shared_ptr<module_service::ModuleUiService> ui_service,
                   std::shared_ptr<ModuleProbe> probe, std::shared_ptr<const MonotonicClock> clock,
                   JobCounter count_jobs = nullptr);
  ~ModuleOperations();
  ModuleOperations(const ModuleOperations&) = delete;
  ModuleOperations& operator=(const ModuleOperations&) = delete;

  [[nodiscard]] const std::shared_ptr<module_service::ModuleUiService>& ui_service() const {
    return ui_service_;
  }
  [[nodiscard]] ModuleManager& manager() const;
  [[nodiscard]] const std::shared_ptr<ModuleProbe>& probe() const { return probe_; }

  // ---- plans ----
  // Stores `plan` under a new token after its space estimate (whose error
  // is the answer) and the library's job count; plans 600 s or older are
  // purged first. module_plan_limit "Закройте старые планы установки" when
  // 16 younger ones wait.
  [[nodiscard]] Result<PlanReview> review(const UpdatePlan& plan);
  // Drops the plan under `token`, if there is one.
  void discard(const std::string& token);
  // An update or install through the resolver over the stored catalog, or
  // with `rollback` a return to a stored version; then `review`.
  [[nodiscard]] Result<PlanReview> plan_version(const UpdateRequest& request, bool rollback);
  // Fetches `version` of a stored module that is not active (an update of
  // an active one is `plan_version`):
  //   module_plan_stale          "Установленная версия изменилась"
  //   module_version_unavailable "Нет совместимой выбранной версии модуля"
  [[nodiscard]] Result<PlanReview> plan_refresh(const ModuleId& module_id, const Version& version);

  // ---- the one operation ----
  // Starts the plan under `token` on the operation's thread and answers the
  // new operation id at once:
  //   module_operation_busy   "Дождитесь текущей операции" (the plan stays)
  //   module_plan_unavailable "Пересчитайте план установки" (none, or expired)
  [[nodiscard]] Result<std::string> start(const std::string& token, bool after_jobs);
  // module_operation_unavailable "Операция недоступна" for an id the table
  // does not hold; a finished operation is cancelled without effect.
  [[nodiscard]] Result<void> cancel(const std::string& id);
  // The status with the registry's progress of the operation.
  [[nodiscard]] Result<OperationStatus> operation(const std::string& id) const;
  // An operation is started and not yet done.
  [[nodiscard]] bool busy() const;
  // Running exports plus stored jobs before `ready`.
  [[nodiscard]] Result<std::uint64_t> active_jobs() const;

  // ---- the list ----
  [[nodiscard]] Result<ModulePage> list(const ModulePageRequest& request) const;

  // ---- without a reviewed plan ----
  // Puts back the active set from before operation `id`, while that
  // operation's result is still the active set; else module_plan_stale
  // "Активный набор изменился".
  [[nodiscard]] Result<ActivationReceipt> rollback_activation(const std::string& id);
  // Deletes every stored version of an inactive module: waits for the
  // module operation lock, then under the engine's writer guard refreshes
  // the versions stored jobs need and removes. Blocks its caller.
  [[nodiscard]] Result<void> remove(const ModuleId& module_id);

  struct Tables;  // the two tables, shared with the operation's thread

 private:
  std::shared_ptr<module_service::ModuleUiService> ui_service_;
  std::shared_ptr<ModuleProbe> probe_;
  std::shared_ptr<const MonotonicClock> clock_;
  JobCounter count_jobs_;
  std::shared_ptr<Tables> tables_;
  std::jthread task_;  // the last started operation's thread; guarded by the operations lock
};

}  // namespace vorlane_desktop::module_operations
