/*
 * Keeps the table of open panel sessions and decides whether a call may use one. A session is
 * found by id, its channel key is compared, and its module is authorized again when the manager's
 * trust revision has changed. Closing removes it from the table first and then gives back its
 * leases, sources and asset registration. Newly granted sessions can also wait in a queue until a
 * probe fetches them and binds its channel. The table and the queue have separate mutexes, and
 * each session guards its own data.
 */
#include "vorlane_desktop/module_service/module_ui_service.hpp"

#include <algorithm>
#include <utility>

#include "vorlane_desktop/export_jobs/export_jobs.hpp"
#include "vorlane_desktop/export_jobs/module_exporter_binder.hpp"
#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::module_service {

using vorlane_model::error::Result;

namespace {

// What `close` takes out of a session's record, to hand back to the engine
// once no lock is held.
struct Taken {
  std::map<std::string, vorlane_model::entry::EntryRef> leases;
  std::map<std::string, vorlane_module_contracts::manifest::ModuleId> sources;
};

// Searches are cancelled before their records are dropped, since the cancel handle lives in the
// record. Leases and sources are swapped for empty maps, so each is handed back once.
Taken stop_calls_and_take(UiSession& session) {
  std::lock_guard lock(session.data_mutex);
  for (auto& [call_id, search] : session.data.searches) search.cancel.cancel();
  session.data.searches.clear();
  return {std::exchange(session.data.leases, {}), std::exchange(session.data.sources, {})};
}

// The first outcome wins: the signal is removed after use, so a later call, such as the one from
// close, finds none and does nothing.
void tell_probe(UiSession& session, Result<void> outcome) {
  std::lock_guard lock(session.ready_signal_mutex);
  if (!session.ready_signal) return;
  session.ready_signal->set_value(std::move(outcome));
  session.ready_signal.reset();
}

// A channel key is a secret the bridge made: compared without an early
// exit, so that the time of a refusal tells nothing about it.
bool same_channel(std::string_view bound, std::string_view given) {
  if (bound.size() != given.size()) return false;
  // Collects the differing bits of all byte pairs: 'a' (0x61) against 'c' (0x63) leaves 0x02, and
  // later equal bytes cannot clear it.
  unsigned char differs = 0;
  for (std::size_t i = 0; i < bound.size(); ++i)
    differs |= static_cast<unsigned char>(bound[i] ^ given[i]);
  return differs == 0;
}

}  // namespace

// The binder is made from the member manager_, as the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so manager_ must stay declared before
// exporter_binder_.
ModuleUiService::ModuleUiService(std::shared_ptr<ModuleManager> manager,
                                 std::shared_ptr<service::DesktopService> desktop,
                                 std::shared_ptr<module_assets::ModuleAssetServer> assets,
                                 std::string resource_origin)
    : manager_(std::move(manager)),
      desktop_(std::move(desktop)),
      assets_(std::move(assets)),
      resource_origin_(std::move(resource_origin)),
      exports_(std::make_shared<export_jobs::ExportJobs>()),
      exporter_binder_(export_jobs::module_exporter_binder(manager_)) {}

// Ids are copied first because close locks the same mutex and erases from the map; calling it
// inside the loop would deadlock and upset the iteration.
ModuleUiService::~ModuleUiService() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(sessions_mutex_);
    for (const auto& [id, session] : sessions_) ids.push_back(id);
  }
  for (const auto& id : ids) close(id);
}

Result<std::shared_ptr<UiSession>> ModuleUiService::session(const std::string& id) const {
  std::lock_guard lock(sessions_mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end() || found->second->closed.load(std::memory_order_acquire))
    return std::unexpected(bad("module_session_closed"));
  return found->second;
}

// An unknown id, a closed session and a wrong channel give the same error, so the caller cannot
// tell which it was. The channel is read under sessions_mutex_, the lock under which
// probe_requests writes it.
Result<void> ModuleUiService::admit(const std::string& id, std::string_view channel) const {
  std::lock_guard lock(sessions_mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end() || found->second->closed.load(std::memory_order_acquire) ||
      !same_channel(found->second->channel, channel))
    return std::unexpected(bad("module_session_closed"));
  return {};
}

Result<std::shared_ptr<UiSession>> ModuleUiService::verified_session(const std::string& id) {
  VORLANE_ASSIGN_OR_RETURN(auto found, session(id));
  // An unchanged revision skips the costly path; otherwise the kept manifest and signature bytes
  // are checked again. On refusal the session is closed, not just this call rejected.
  const auto revision = manager_->trust_revision();
  if (revision == found->trust_revision.load(std::memory_order_acquire)) return found;
  auto passed = manager_->authorize_metadata(found->module_ref(), found->manifest_bytes,
                                             found->signature_bytes);
  if (!passed) {
    close(id);
    return std::unexpected(std::move(passed).error());
  }
  // Stores the revision the check itself returned, not the one read earlier, which may have moved
  // on since.
  found->trust_revision.store(*passed, std::memory_order_release);
  return found;
}

void ModuleUiService::cancel_call(const std::string& id, const std::string& call_id) {
  auto found = session(id);
  if (!found) return;
  std::lock_guard lock((*found)->data_mutex);
  auto search = (*found)->data.searches.find(call_id);
  if (search != (*found)->data.searches.end()) search->second.cancel.cancel();
}

// Closing twice is harmless to the caller: the second call finds no entry and returns. Only the
// removal happens under the table lock, so the slower release work does not hold up other
// sessions.
void ModuleUiService::close(const std::string& id) {
  std::shared_ptr<UiSession> closing;
  {
    std::lock_guard lock(sessions_mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return;
    closing = std::move(found->second);
    sessions_.erase(found);
  }
  // Calls already running may still hold the session by shared pointer; the flag and the cancel
  // signal are how they can learn that it has ended.
  closing->closed.store(true, std::memory_order_release);
  closing->cancel.cancel();
  std::shared_ptr<import_sources::PendingSource> pending;
  {
    std::lock_guard lock(closing->pending_source_mutex);
    pending = std::move(closing->pending_source);
  }
  pending.reset();
  auto taken = stop_calls_and_take(*closing);
  for (const auto& [lease, entry] : taken.leases) desktop_->articles().release_article(lease);
  for (const auto& [selection, module] : taken.sources) desktop_->host().forget_source(selection);
  tell_probe(*closing, std::unexpected(bad("module_session_closed")));
  assets_->revoke(id);
}

void ModuleUiService::queue_probe(UiSessionGrant grant) {
  std::lock_guard lock(probes_mutex_);
  probes_.push_back(std::move(grant));
}

// Hands out at most 8 grants, oldest first. Grants whose session has gone are dropped and do not
// count: with 10 queued and the first one closed, the batch holds the second to the ninth.
std::vector<UiSessionGrant> ModuleUiService::probe_requests(std::string_view channel) {
  constexpr std::size_t kBatch = 8;
  std::vector<UiSessionGrant> out;
  std::lock_guard lock(probes_mutex_);
  while (!probes_.empty() && out.size() < kBatch) {
    auto grant = std::move(probes_.front());
    probes_.pop_front();
    // The lock order is probes_mutex_, then sessions_mutex_. Code that takes them the other way
    // round could deadlock with this loop.
    std::lock_guard table(sessions_mutex_);
    auto found = sessions_.find(grant.session);
    if (found == sessions_.end() || found->second->closed.load(std::memory_order_acquire)) continue;
    found->second->channel = std::string(channel);
    out.push_back(std::move(grant));
  }
  return out;
}

// No provider is a success with an empty optional; an error means the snapshot could not be read.
// The module kind is not checked, and the first match in the order of the active map wins.
Result<std::optional<ModuleUiService::ModuleRef>> ModuleUiService::panel_reference(
    std::string_view capability) const {
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, manager_->snapshot());
  for (const auto& [id, active] : snapshot.active) {
    for (const auto& entry : snapshot.entries) {
      if (entry.module_ref != active) continue;
      const auto& provides = entry.manifest.provides;
      if (std::find(provides.begin(), provides.end(), capability) != provides.end()) return active;
    }
  }
  return std::optional<ModuleRef>();
}

}  // namespace vorlane_desktop::module_service
