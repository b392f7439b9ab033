#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "host_call.hpp"
#include "vorlane_desktop/module_service/require_origin.hpp"
#include "vorlane_desktop/service/external_request.hpp"
#include "vorlane_desktop/service/link_request.hpp"
#include "vorlane_desktop/shell/launch_url.hpp"
#include "vorlane_host/article/library_service.hpp"
#include "vorlane_model/article/link_resolution.hpp"
#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/url/url.hpp"

// The host methods of articles: a panel's open articles hold leases in its
// session, and its links are followed only from those articles.
namespace vorlane_desktop::module_service::detail {

namespace {

using vorlane_model::article::LinkResolution;
using vorlane_model::entry::EntryRef;

// The lease id the view carries, recorded in the session unless the
// session closed or is full; then the engine's lease ends again, so a
// refused article leaves nothing behind.
Result<void> keep_lease(HostCall& call, const std::string& lease_id, const EntryRef& entry) {
  std::optional<vorlane_model::error::AppError> refused;
  {
    std::lock_guard lock(call.session->data_mutex);
    auto& leases = call.session->data.leases;
    if (call.session->closed.load(std::memory_order_acquire)) {
      refused = bad("module_session_closed");
    } else if (leases.size() >= SessionData::kMaxLeases) {
      refused = bad("module_lease_limit");
    } else {
      leases.insert_or_assign(lease_id, entry);
    }
  }
  if (!refused) return {};
  call.desktop().articles().release_article(lease_id);
  return std::unexpected(std::move(*refused));
}

Result<Json> open_entry(HostCall& call) {
  // One article at a time per panel, without waiting: a second render of
  // the same panel is refused instead of queued.
  std::unique_lock gate(call.session->article_gate, std::try_to_lock);
  if (!gate.owns_lock()) return std::unexpected(bad("module_article_busy"));
  VORLANE_ASSIGN_OR_RETURN(auto entry, data<EntryRef>(call.args));
  VORLANE_ASSIGN_OR_RETURN(auto view, call.desktop().articles().open_entry(EntryRef(entry)));
  VORLANE_TRY(keep_lease(call, view.lease_id, entry));
  return reply(view);
}

Result<Json> release_article(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto lease, data<std::string>(call.args));
  VORLANE_TRY(call.host.release_article(call.session_id, lease));
  return reply();
}

Result<LinkResolution> followed(HostCall& call, const EntryRef& origin,
                                const std::string& link_id) {
  VORLANE_TRY(require_origin(*call.session, origin));
  return call.desktop().articles().resolve_link(origin, link_id);
}

Result<Json> resolve_link(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto request, data<service::LinkRequest>(call.args));
  VORLANE_ASSIGN_OR_RETURN(auto resolution, followed(call, request.origin, request.link_id));
  return reply(resolution);
}

// Only outside addresses: a link into a dictionary is the panel's to follow.
Result<Json> open_external(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto request, data<service::ExternalRequest>(call.args));
  VORLANE_ASSIGN_OR_RETURN(auto resolution, followed(call, request.origin, request.link_id));
  const auto* external = std::get_if<LinkResolution::External>(&resolution.outcome);
  if (external == nullptr) return std::unexpected(bad("unsafe_external_url"));
  auto address = vorlane_model::url::parse(external->url);
  if (!address) return std::unexpected(bad("unsafe_external_url"));
  VORLANE_TRY(shell::launch_url(*address, call.spawner));
  return reply();
}

constexpr BranchEntry kBranches[] = {
    {"open_entry", open_entry},
    {"release_article", release_article},
    {"resolve_link", resolve_link},
    {"open_external", open_external},
};

}  // namespace

std::span<const BranchEntry> article_branches() {
  return kBranches;
}

}  // namespace vorlane_desktop::module_service::detail
