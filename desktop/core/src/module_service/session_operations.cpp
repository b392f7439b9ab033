/*
 * Serves a panel session's ready report, job events, saved view state and article releases. Each
 * call first resolves the session id, through verified_session or through authorize with the name
 * of a host method, and returns that error unchanged. State and leases are guarded by data_mutex,
 * events by events_mutex and the ready waiter by ready_signal_mutex, and no call here holds two of
 * them at once.
 */
#include <chrono>
#include <utility>

#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/view_state.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::module_service {

using vorlane_model::error::Result;

namespace {

// Further events stay queued for the next poll.
constexpr std::size_t kEventsPerPoll = 64;

void keep_state(UiSession& session, vorlane_model::json::Value state) {
  std::lock_guard lock(session.data_mutex);
  session.data.state = std::move(state);
}

}  // namespace

Result<void> ModuleUiService::ready(const std::string& id, std::string_view module_id,
                                    std::string_view version,
                                    const vorlane_model::json::Value& state) {
  VORLANE_ASSIGN_OR_RETURN(auto found, verified_session(id));
  const auto& ref = found->module_ref();
  // The page must name the very module and version its session was opened for; otherwise neither
  // the state nor the ready flag changes.
  if (module_id != ref.id.str() || version != ref.version.text())
    return std::unexpected(bad("module_identity_mismatch"));
  VORLANE_ASSIGN_OR_RETURN(auto valid, validate_state(state));
  keep_state(*found, std::move(valid));
  // Set after the state is stored, so a thread that reads the flag with acquire order also finds
  // that state.
  found->ready.store(true, std::memory_order_release);
  std::lock_guard lock(found->ready_signal_mutex);
  if (found->ready_signal) {
    // A promise can be fulfilled only once. Clearing it lets a repeated ready report pass without
    // throwing, as does a session that has no waiter.
    found->ready_signal->set_value({});
    found->ready_signal.reset();
  }
  return {};
}

Result<std::vector<vorlane_model::jobs::JobEvent>> ModuleUiService::events(const std::string& id) {
  VORLANE_ASSIGN_OR_RETURN(auto found, authorize(id, "list_jobs"));
  std::vector<vorlane_model::jobs::JobEvent> out;
  std::lock_guard lock(found->events_mutex);
  while (out.size() < kEventsPerPoll) {
    // The zero wait takes only what is already queued, so a poll does not wait for new events.
    auto event = found->events.receive_for(std::chrono::milliseconds(0));
    if (!event) break;
    out.push_back(std::move(*event));
  }
  return out;
}

Result<void> ModuleUiService::save_state(const std::string& id,
                                         const vorlane_model::json::Value& state) {
  VORLANE_ASSIGN_OR_RETURN(auto found, verified_session(id));
  VORLANE_ASSIGN_OR_RETURN(auto valid, validate_state(state));
  keep_state(*found, std::move(valid));
  return {};
}

Result<vorlane_model::json::Value> ModuleUiService::view_state(const std::string& id) {
  VORLANE_ASSIGN_OR_RETURN(auto found, verified_session(id));
  std::lock_guard lock(found->data_mutex);
  return found->data.state;
}

Result<void> ModuleUiService::release_article(const std::string& id, const std::string& lease) {
  VORLANE_ASSIGN_OR_RETURN(auto found, authorize(id, "release_article"));
  {
    std::lock_guard lock(found->data_mutex);
    // Erasing first proves that the lease belongs to this session, and lets only one of two
    // simultaneous releases reach the article service. The lock ends before that service is
    // called.
    if (found->data.leases.erase(lease) == 0) return std::unexpected(bad("module_lease_invalid"));
  }
  desktop_->articles().release_article(lease);
  return {};
}

}  // namespace vorlane_desktop::module_service
