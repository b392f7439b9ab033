/*
 * Answers API requests about searches, dictionaries, groups and jobs by checking the request,
 * asking the host and wrapping the result in a reply. A search has two steps: admit_search
 * registers it and returns a ticket, and run_search uses that ticket to do the work, so admission
 * can happen well before the run. The list calls share one paging scheme, in which a cursor names
 * an id and the next page begins after it.
 */
#include "vorlane_desktop/service/desktop_service.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "vorlane_model/api/api_version.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::service {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::search::SearchPage;
using vorlane_storage::catalog::CatalogGroup;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequestIdBytes = 128;

// Uses the steady clock, so a change of the system time cannot distort a measurement. 1500
// microseconds give 1.5.
double elapsed_ms(Clock::time_point started) {
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

}  // namespace

// The limit counts bytes: an id of 128 bytes passes, one of 129 does not.
Result<void> check_request_id(std::string_view request_id) {
  if (request_id.empty() || request_id.size() > kMaxRequestIdBytes)
    return fail("invalid_request_id", "Некорректный ID запроса");
  return {};
}

Result<ApiReply<SearchPage>> DesktopService::search(
    vorlane_model::search::SearchRequest request) const {
  return search_cancellable(std::move(request), vorlane_model::import::CancelToken());
}

Result<ApiReply<SearchPage>> DesktopService::search_cancellable(
    vorlane_model::search::SearchRequest request,
    const vorlane_model::import::CancelToken& cancel) const {
  // The empty caller means that admitting this search cancels no waiting search.
  VORLANE_ASSIGN_OR_RETURN(auto ticket, admit_search(request, {}, cancel));
  return run_search(std::move(ticket), std::move(request));
}

// The version and the id are checked before the registry is entered, so a malformed request takes
// up no place there.
Result<SearchTicket> DesktopService::admit_search(
    const vorlane_model::search::SearchRequest& request, std::string caller,
    vorlane_model::import::CancelToken cancel) const {
  VORLANE_TRY(vorlane_model::api::require_api_version(request.api_version));
  VORLANE_TRY(check_request_id(request.request_id));
  VORLANE_TRY(searches_->enter(request.request_id, cancel, std::move(caller)));
  return SearchTicket(searches_, request.request_id, std::move(cancel));
}

Result<ApiReply<SearchPage>> DesktopService::run_search(
    SearchTicket ticket, vorlane_model::search::SearchRequest request) const {
  // The search may have been cancelled between admission and this point; the host is then not
  // asked at all.
  if (!ticket.start()) return vorlane_model::import::CancelToken::cancelled_error();
  const auto started = Clock::now();
  auto page = host_->search(std::move(request), ticket.token());
  // The place is given up before the result is looked at, so a failed search frees it as well.
  ticket.leave();
  const double service_ms = elapsed_ms(started);
  if (!page) return std::unexpected(std::move(page).error());
  return ApiReply<SearchPage>::measured(std::move(*page), service_ms);
}

// Both look-ups and the favorite test read row.dictionary_id, so they must come before it is moved
// into the item.
Result<DictionaryItem> DesktopService::item(vorlane_storage::catalog::CatalogDictionary row,
                                            const std::set<std::string>& favorites) const {
  VORLANE_ASSIGN_OR_RETURN(auto own, host_->dictionary_override(row.dictionary_id));
  VORLANE_ASSIGN_OR_RETURN(auto ready,
                           host_->search_readiness(row.dictionary_id, row.active_version));
  DictionaryItem item;
  item.favorite = favorites.contains(row.dictionary_id);
  // A stored override wins over the title from the catalog.
  item.title = own ? std::move(own->first) : std::move(row.title);
  item.dictionary_id = std::move(row.dictionary_id);
  item.dictionary_version = std::move(row.active_version);
  item.status = std::move(row.status);
  item.headwords_ready = ready.first;
  item.fulltext_ready = ready.second;
  return item;
}

Result<ApiReply<DictionaryPage>> DesktopService::dictionaries(
    const ApiRequest<PageRequest>& request) const {
  // The measured time includes the version test.
  const auto started = Clock::now();
  VORLANE_TRY(vorlane_model::api::require_api_version(request.api_version));
  const std::uint32_t limit = clamp_page_limit(request.data.limit);
  // Asks for one row more than the page holds, so that cut_page can see whether anything follows:
  // a clamped limit of 20 asks for 21.
  VORLANE_ASSIGN_OR_RETURN(auto rows, host_->dictionaries_page(request.data.after, limit + 1));
  DictionaryPage page;
  page.next_cursor = cut_page(rows, limit, [](const auto& row) { return row.dictionary_id; });
  VORLANE_ASSIGN_OR_RETURN(const auto favorites, host_->favorite_dictionaries());
  page.items.reserve(rows.size());
  for (auto& row : rows) {
    // A failure for one row fails the whole page; no partial page is returned.
    VORLANE_ASSIGN_OR_RETURN(auto item, item(std::move(row), favorites));
    page.items.push_back(std::move(item));
  }
  auto snapshot = host_->library_snapshot();
  // The groups come along with every page, whatever its cursor, and are cut to the item limit. The
  // groups call pages through the full list.
  if (snapshot.groups.size() > kMaxPageItems) snapshot.groups.resize(kMaxPageItems);
  page.groups = std::move(snapshot.groups);
  // The revision belongs to the same snapshot as the groups; the dictionary rows were read by an
  // earlier call.
  page.catalog_revision = snapshot.revision;
  return ApiReply<DictionaryPage>::measured(std::move(page), elapsed_ms(started));
}

// Pages in memory over a snapshot, so filtering and sorting must both come before the cut.
Result<ApiReply<GroupPage>> DesktopService::groups(const ApiRequest<PageRequest>& request) const {
  VORLANE_TRY(vorlane_model::api::require_api_version(request.api_version));
  auto groups = host_->library_snapshot().groups;
  if (request.data.after) {
    const std::string& after = *request.data.after;
    // The cursor is exclusive and need not name a group that still exists: after "b", the ids "a"
    // and "b" go and "c" stays.
    std::erase_if(groups, [&](const CatalogGroup& group) { return group.group_id <= after; });
  }
  // std::string compares bytes as unsigned chars, a prefix first.
  std::ranges::sort(groups, {}, &CatalogGroup::group_id);
  GroupPage page;
  page.next_cursor = cut_page(groups, clamp_page_limit(request.data.limit),
                              [](const CatalogGroup& group) { return group.group_id; });
  page.items = std::move(groups);
  return ApiReply<GroupPage>::of(std::move(page));
}

Result<ApiReply<JobPage>> DesktopService::jobs(const ApiRequest<PageRequest>& request) const {
  VORLANE_TRY(vorlane_model::api::require_api_version(request.api_version));
  const std::uint32_t limit = clamp_page_limit(request.data.limit);
  // Takes one extra row for the same reason as dictionaries.
  VORLANE_ASSIGN_OR_RETURN(auto jobs, host_->jobs_page(request.data.after, limit + 1));
  JobPage page;
  page.next_cursor = cut_page(jobs, limit, [](const auto& job) { return job.job_id; });
  page.items = std::move(jobs);
  return ApiReply<JobPage>::of(std::move(page));
}

}  // namespace vorlane_desktop::service
