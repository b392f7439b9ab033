#include "installer/run_probe.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "vorlane_modules/error.hpp"
#include "vorlane_modules/installer/probe_time_limit.hpp"

namespace vorlane_modules::installer {
namespace {

using vorlane_model::error::Result;
using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_module_contracts::manifest::ProbeResult;

std::atomic<std::chrono::milliseconds::rep> current_limit{kProbeTimeLimit.count()};

// What the probe's thread and the waiting installation share; whichever of
// them lets go last frees it.
struct ProbeCall {
  explicit ProbeCall(CoreCapabilities core) : capabilities(std::move(core)) {}

  const CoreCapabilities capabilities;
  const vorlane_model::import::CancelToken cancel;
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Result<ProbeResult>> outcome;  // guarded by mutex
};

void run_on_thread(const std::shared_ptr<ProbeCall>& call, std::shared_ptr<ModuleProbe> probe,
                   std::shared_ptr<const package::StagedModule> module) {
  Result<ProbeResult> outcome = probe->probe(module, call->capabilities, call->cancel);
  // The staged folder may go now, before the answer is looked at.
  module.reset();
  {
    std::lock_guard lock(call->mutex);
    call->outcome = std::move(outcome);
  }
  call->answered.notify_all();
}

}  // namespace

std::chrono::milliseconds probe_time_limit() {
  return std::chrono::milliseconds(current_limit.load());
}

ScopedProbeTimeLimit::ScopedProbeTimeLimit(std::chrono::milliseconds limit)
    : previous_(current_limit.exchange(limit.count())) {}

ScopedProbeTimeLimit::~ScopedProbeTimeLimit() {
  current_limit.store(previous_.count());
}

Result<ProbeAnswer> run_probe(std::shared_ptr<ModuleProbe> probe,
                              std::shared_ptr<const package::StagedModule> module,
                              const CoreCapabilities& capabilities,
                              std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto call = std::make_shared<ProbeCall>(capabilities);
  try {
    // Detached on purpose: a probe past its limit is abandoned, and its
    // thread ends on its own once the probe returns.
    std::thread(run_on_thread, call, std::move(probe), std::move(module)).detach();
  } catch (const std::system_error&) {
    return std::unexpected(error("module_probe_failed", "Не удалось запустить проверку модуля"));
  }
  std::unique_lock lock(call->mutex);
  if (!call->answered.wait_until(lock, deadline, [&] { return call->outcome.has_value(); })) {
    lock.unlock();
    call->cancel.cancel();
    return ProbeAnswer();
  }
  return ProbeAnswer(std::move(*call->outcome));
}

}  // namespace vorlane_modules::installer
