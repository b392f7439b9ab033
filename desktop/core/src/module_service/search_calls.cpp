#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host_call.hpp"
#include "vorlane_model/api/api_version.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/search/search_request.hpp"

// The host methods of searches: a panel's searches run under its session,
// keyed by the call that runs them, so the panel, the call's cancel and the
// session's close can each stop them.
namespace vorlane_desktop::module_service::detail {

namespace {

using vorlane_model::import::CancelToken;
using vorlane_model::search::SearchRequest;

// Registers the search under the call id, unless the session runs 32
// already or one with the same request id, or has closed.
Result<void> enter_search(HostCall& call, const std::string& request_id, const CancelToken& token) {
  std::lock_guard lock(call.session->data_mutex);
  auto& searches = call.session->data.searches;
  const bool duplicate = std::ranges::any_of(
      searches, [&](const auto& running) { return running.second.request_id == request_id; });
  if (searches.size() >= SessionData::kMaxSearches || duplicate)
    return std::unexpected(bad("search_busy"));
  if (call.session->closed.load(std::memory_order_acquire))
    return std::unexpected(bad("module_session_closed"));
  searches.insert_or_assign(std::string(call.call_id), ActiveSearch{request_id, token});
  return {};
}

void leave_search(HostCall& call) {
  std::lock_guard lock(call.session->data_mutex);
  call.session->data.searches.erase(std::string(call.call_id));
}

Result<Json> search_entries(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto request, request_as<SearchRequest>(call.args));
  VORLANE_TRY(vorlane_model::api::require_api_version(request.api_version));
  // Judged as the service judges its own, so a panel learns of a bad id
  // from the id it sent, not from the one the service sees.
  VORLANE_TRY(service::check_request_id(request.request_id));
  const std::string panel_id = request.request_id;
  CancelToken token;
  VORLANE_TRY(enter_search(call, panel_id, token));
  // The service's registry is shared by every window and panel; a fresh id
  // keeps one panel's ids from colliding with another's.
  request.request_id = vorlane_model::id::new_uuid_v4_text();
  auto envelope = call.desktop().search_cancellable(std::move(request), token);
  leave_search(call);
  if (!envelope) return std::unexpected(std::move(envelope).error());
  auto answer = vorlane_model::json::to_value(*envelope);
  answer["data"]["request_id"] = panel_id;
  return answer;
}

Result<Json> cancel_search(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto request_id, data<std::string>(call.args));
  std::vector<CancelToken> matching;
  {
    std::lock_guard lock(call.session->data_mutex);
    for (const auto& [call_id, search] : call.session->data.searches) {
      if (search.request_id == request_id) matching.push_back(search.cancel);
    }
  }
  // The tokens' callbacks run without the session's lock.
  for (const auto& token : matching) token.cancel();
  return reply();
}

constexpr BranchEntry kBranches[] = {
    {"search_entries", search_entries},
    {"cancel_search", cancel_search},
};

}  // namespace

std::span<const BranchEntry> search_branches() {
  return kBranches;
}

}  // namespace vorlane_desktop::module_service::detail
