// The reviewed plans and the one started operation.
#include "vorlane_desktop/module_operations/module_operations.hpp"

#include <algorithm>
#include <utility>

#include "active_jobs.hpp"
#include "operation_tables.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/runtime_module_probe.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/id/uuid.hpp"

namespace vorlane_desktop::module_operations {
namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;

bool any_running(const std::map<std::string, Running>& operations) {
  return std::ranges::any_of(operations, [](const auto& item) { return !item.second.status.done; });
}

bool expired(const PendingPlan& pending, MonotonicClock::time_point now) {
  return now - pending.created >= ModuleOperations::kPlanLifetime;
}

PlanSummary summary_of(const ModuleOperations::UpdatePlan& plan,
                       const vorlane_modules::installer::ModuleSpaceEstimate& space) {
  return {plan.base_revision, plan.previous, plan.next, plan.download_bytes, space};
}

// What the operation's thread needs; it holds no handle on the service, so
// the service's destructor can join it.
struct Task {
  std::shared_ptr<module_service::ModuleUiService> ui_service;
  ModuleOperations::JobCounter count_jobs;
  std::shared_ptr<ModuleOperations::ModuleProbe> probe;
  std::shared_ptr<ModuleOperations::Tables> tables;
  std::string id;
  ModuleOperations::UpdatePlan plan;
  bool after_jobs = false;
  CancelToken cancel;
};

// Until the library has no unfinished job and no running export.
Result<void> wait_for_jobs(const Task& task) {
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(std::uint64_t count, task.count_jobs());
    if (count == 0) return {};
    VORLANE_TRY(task.cancel.check());
    std::this_thread::sleep_for(ModuleOperations::kJobPollInterval);
  }
}

void update_entry(ModuleOperations::Tables& tables, const std::string& id, auto change) {
  std::lock_guard lock(tables.operations_mutex);
  if (auto found = tables.operations.find(id); found != tables.operations.end()) {
    change(found->second.status);
  }
}

// The wait for library work when asked for, then the installation.
Result<ModuleOperations::ActivationReceipt> carry_out(const Task& task) {
  if (task.after_jobs) VORLANE_TRY(wait_for_jobs(task));
  update_entry(*task.tables, task.id, [](OperationStatus& status) { status.waiting_jobs = false; });
  return task.ui_service->manager()->apply_update_named(task.id, task.plan, task.probe,
                                                        task.cancel);
}

void run_task(const Task& task) {
  auto result = carry_out(task);
  update_entry(*task.tables, task.id, [&](OperationStatus& status) {
    status.done = true;
    if (result) {
      status.receipt = *result;
    } else {
      status.error = result.error();
    }
  });
}

}  // namespace

AppError operations_error(std::string code, std::string message) {
  return {std::move(code), std::move(message)};
}

ModuleOperations::ModuleOperations(std::shared_ptr<module_service::ModuleUiService> ui_service,
                                   std::shared_ptr<const MonotonicClock> clock)
    : ModuleOperations(ui_service, std::make_shared<module_service::RuntimeModuleProbe>(ui_service),
                       std::move(clock)) {}

ModuleOperations::ModuleOperations(std::shared_ptr<module_service::ModuleUiService> ui_service,
                                   std::shared_ptr<ModuleProbe> probe,
                                   std::shared_ptr<const MonotonicClock> clock,
                                   JobCounter count_jobs)
    : ui_service_(std::move(ui_service)),
      probe_(std::move(probe)),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      count_jobs_(std::move(count_jobs)),
      tables_(std::make_shared<Tables>()) {
  if (!count_jobs_) {
    // A share of the host, not of the service: the operation's thread
    // counts too, and must not keep the service alive.
    count_jobs_ = [host = ui_service_] { return count_active_jobs(host->desktop().host()); };
  }
}

ModuleOperations::~ModuleOperations() {
  std::jthread task;
  {
    std::lock_guard lock(tables_->operations_mutex);
    for (auto& [id, running] : tables_->operations) running.cancel.cancel();
    task = std::move(task_);
  }
}

ModuleOperations::ModuleManager& ModuleOperations::manager() const {
  return *ui_service_->manager();
}

Result<PlanReview> ModuleOperations::review(const UpdatePlan& plan) {
  VORLANE_ASSIGN_OR_RETURN(auto space, manager().estimate_space(plan));
  // Counted before the table is locked: a page-by-page read of every stored
  // job must not hold up `start` (and with it cancel and the Core update's
  // idle check). The count is only shown to the user.
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t jobs, active_jobs());
  std::string token = vorlane_model::id::new_uuid_v4_text();
  std::lock_guard lock(tables_->plans_mutex);
  const auto now = clock_->now();
  std::erase_if(tables_->plans, [&](const auto& item) { return expired(item.second, now); });
  if (tables_->plans.size() >= kPlanLimit) {
    return std::unexpected(
        operations_error("module_plan_limit", "Закройте старые планы установки"));
  }
  tables_->plans.emplace(token, PendingPlan{plan, now});
  return PlanReview{std::move(token), summary_of(plan, space), jobs};
}

void ModuleOperations::discard(const std::string& token) {
  std::lock_guard lock(tables_->plans_mutex);
  tables_->plans.erase(token);
}

Result<std::string> ModuleOperations::start(const std::string& token, bool after_jobs) {
  std::jthread previous;  // joined after the lock is let go
  std::lock_guard lock(tables_->operations_mutex);
  auto& operations = tables_->operations;
  if (any_running(operations)) {
    return std::unexpected(operations_error("module_operation_busy", "Дождитесь текущей операции"));
  }
  operations.clear();
  std::optional<PendingPlan> pending;
  {
    std::lock_guard plans(tables_->plans_mutex);
    if (auto found = tables_->plans.find(token); found != tables_->plans.end()) {
      pending = std::move(found->second);
      tables_->plans.erase(found);
    }
  }
  if (!pending || expired(*pending, clock_->now())) {
    return std::unexpected(
        operations_error("module_plan_unavailable", "Пересчитайте план установки"));
  }
  Task task{ui_service_,
            count_jobs_,
            probe_,
            tables_,
            vorlane_model::id::new_uuid_v4_text(),
            std::move(pending->plan),
            after_jobs,
            CancelToken()};
  OperationStatus status;
  status.id = task.id;
  status.waiting_jobs = after_jobs;
  status.next = task.plan.next;
  status.base_revision = task.plan.base_revision;
  operations.emplace(task.id, Running{std::move(status), task.cancel});
  std::string id = task.id;
  previous = std::exchange(task_, std::jthread([task = std::move(task)] { run_task(task); }));
  return id;
}

namespace {

// A copy of the entry under `id`, taken under the table's lock.
Result<Running> running_copy(const ModuleOperations::Tables& tables, const std::string& id) {
  std::lock_guard lock(tables.operations_mutex);
  auto found = tables.operations.find(id);
  if (found == tables.operations.end()) {
    return std::unexpected(operations_error("module_operation_unavailable", "Операция недоступна"));
  }
  return found->second;
}

}  // namespace

Result<void> ModuleOperations::cancel(const std::string& id) {
  VORLANE_ASSIGN_OR_RETURN(Running running, running_copy(*tables_, id));
  // Its callbacks run without the table locked.
  running.cancel.cancel();
  return {};
}

Result<OperationStatus> ModuleOperations::operation(const std::string& id) const {
  VORLANE_ASSIGN_OR_RETURN(Running running, running_copy(*tables_, id));
  OperationStatus status = std::move(running.status);
  // No row yet (the task still waits for jobs) keeps the progress absent.
  if (auto progress = manager().get_operation(id)) status.progress = std::move(*progress);
  return status;
}

bool ModuleOperations::busy() const {
  std::lock_guard lock(tables_->operations_mutex);
  return any_running(tables_->operations);
}

Result<std::uint64_t> ModuleOperations::active_jobs() const {
  return count_jobs_();
}

}  // namespace vorlane_desktop::module_operations
