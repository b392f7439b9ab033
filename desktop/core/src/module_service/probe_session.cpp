#include "vorlane_desktop/module_service/probe_session.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/small_file.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::module_service {

namespace {

using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ProbeResult;

constexpr std::uint64_t kManifestLimit = 1'048'576;
constexpr std::uint64_t kSignatureLimit = 4'096;
// How often a wait looks at the installation's cancel.
constexpr std::chrono::milliseconds kCancelPoll{20};

// The waiter of `ready` in the session, unless it closed already: `close`
// marks the session closed before it looks for a waiter, so a waiter put
// there after that look would never be told.
Result<std::future<Result<void>>> install_waiter(UiSession& session) {
  std::promise<Result<void>> waiter;
  auto answer = waiter.get_future();
  std::lock_guard lock(session.ready_signal_mutex);
  if (session.closed.load(std::memory_order_acquire))
    return std::unexpected(bad("module_session_closed"));
  session.ready_signal.emplace(std::move(waiter));
  return answer;
}

}  // namespace

Result<std::unique_ptr<ProbeSession>> ProbeSession::open(
    std::shared_ptr<ModuleUiService> host,
    std::shared_ptr<const vorlane_modules::package::StagedModule> staged) {
  VORLANE_ASSIGN_OR_RETURN(auto manifest_bytes,
                           small(staged->root / "module.json", kManifestLimit));
  VORLANE_ASSIGN_OR_RETURN(auto signature_bytes,
                           small(staged->root / "module.sig", kSignatureLimit));
  VORLANE_ASSIGN_OR_RETURN(auto assets,
                           host->assets().register_staged(staged, host->resource_origin()));
  VORLANE_ASSIGN_OR_RETURN(
      auto grant, host->register_session(assets, staged->module_ref, staged->manifest,
                                         std::move(manifest_bytes), std::move(signature_bytes),
                                         true, vorlane_model::json::Value()));
  // From here the object owns the session and closes it on every way out.
  std::unique_ptr<ProbeSession> probe(new ProbeSession(host, std::move(staged), grant));
  VORLANE_ASSIGN_OR_RETURN(auto session, host->session(grant.session));
  VORLANE_ASSIGN_OR_RETURN(probe->ready_, install_waiter(*session));
  host->queue_probe(std::move(grant));
  return probe;
}

ProbeSession::~ProbeSession() {
  host_->close(grant_.session);
}

Result<ProbeResult> ProbeSession::wait(std::chrono::milliseconds limit,
                                       const vorlane_model::import::CancelToken& cancel) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    VORLANE_TRY(cancel.check());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero())
      return std::unexpected(bad("module_ui_probe_timeout"));
    if (ready_.wait_for(std::min(left, kCancelPoll)) == std::future_status::ready) break;
  }
  VORLANE_TRY(await_ready());
  return ProbeResult{staged_->module_ref, staged_->manifest.provides};
}

Result<void> ProbeSession::await_ready() {
  try {
    return ready_.get();
  } catch (const std::future_error&) {
    // The waiter went without a word: its session's record was dropped.
    return std::unexpected(bad("module_ui_probe_closed"));
  }
}

}  // namespace vorlane_desktop::module_service
