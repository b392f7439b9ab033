#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "vorlane_desktop/service/api_reply.hpp"
#include "vorlane_desktop/service/api_request.hpp"
#include "vorlane_desktop/service/library_pages.hpp"
#include "vorlane_desktop/service/page_request.hpp"
#include "vorlane_desktop/service/search_registry.hpp"
#include "vorlane_desktop/service/search_ticket.hpp"
#include "vorlane_desktop/service_slot/service_slot.hpp"
#include "vorlane_host/article/library_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/search/search_page.hpp"
#include "vorlane_model/search/search_request.hpp"

namespace vorlane_desktop::service {

// invalid_request_id "Некорректный ID запроса" unless the id of a search is
// 1 to 128 bytes: the one rule for every caller that names a search.
[[nodiscard]] vorlane_model::error::Result<void> check_request_id(std::string_view request_id);

// The library facade that the page's library commands and the module UI host
// share: the engine, the article reader bound to the article-resource
// server, and the registry of running searches. It pages the engine's keyset
// queries into the lists the page shows and measures the service time of a
// search and of the dictionary list.
//
// Threads: every member may be called from any thread at once. All but
// `admit_search` and `cancel_search` block on engine queries, so callers run
// them on the blocking pool (searches on the search pool). The only lock is
// the search registry's (see there); the engine takes its own.
class DesktopService {
 public:
  DesktopService(std::shared_ptr<vorlane_host::Host> host,
                 vorlane_host::library::LibraryService articles)
      : host_(std::move(host)), articles_(std::move(articles)) {}

  // Callers use the engine and the article reader directly for everything
  // that needs no paging or registry.
  [[nodiscard]] vorlane_host::Host& host() const { return *host_; }
  [[nodiscard]] const vorlane_host::library::LibraryService& articles() const { return articles_; }

  // A search under a fresh token, cancellable through `cancel_search`.
  [[nodiscard]] vorlane_model::error::Result<ApiReply<vorlane_model::search::SearchPage>> search(
      vorlane_model::search::SearchRequest request) const;
  // `admit_search` and `run_search` at once, without a caller.
  [[nodiscard]] vorlane_model::error::Result<ApiReply<vorlane_model::search::SearchPage>>
  search_cancellable(vorlane_model::search::SearchRequest request,
                     const vorlane_model::import::CancelToken& cancel) const;

  // A search's first half, which blocks on nothing: the request is
  // registered under its id (waiting, see SearchRegistry) as soon as it
  // arrives, so `cancel_search` reaches it before it runs. Refuses, in order:
  // unsupported_api_version; invalid_request_id "Некорректный ID запроса"
  // (not 1 to 128 bytes); search_busy.
  [[nodiscard]] vorlane_model::error::Result<SearchTicket> admit_search(
      const vorlane_model::search::SearchRequest& request, std::string caller,
      vorlane_model::import::CancelToken cancel = {}) const;
  // The second half: the search itself, unless it was cancelled or
  // superseded while it waited (then `cancelled`, and the engine is not
  // asked). The id is unregistered whatever the search answers; the
  // service time runs from the start of the search to its unregistration.
  [[nodiscard]] vorlane_model::error::Result<ApiReply<vorlane_model::search::SearchPage>>
  run_search(SearchTicket ticket, vorlane_model::search::SearchRequest request) const;

  void cancel_search(std::string_view request_id) const { searches_->cancel(request_id); }

  // The lists test the envelope's version themselves, before anything else.
  [[nodiscard]] vorlane_model::error::Result<ApiReply<DictionaryPage>> dictionaries(
      const ApiRequest<PageRequest>& request) const;
  [[nodiscard]] vorlane_model::error::Result<ApiReply<GroupPage>> groups(
      const ApiRequest<PageRequest>& request) const;
  [[nodiscard]] vorlane_model::error::Result<ApiReply<JobPage>> jobs(
      const ApiRequest<PageRequest>& request) const;

  // The running searches; a caller that keeps its own table of searches
  // (the module UI host) or a test of the limit reaches them here.
  [[nodiscard]] SearchRegistry& searches() const { return *searches_; }

 private:
  [[nodiscard]] vorlane_model::error::Result<DictionaryItem> item(
      vorlane_storage::catalog::CatalogDictionary row,
      const std::set<std::string>& favorites) const;

  std::shared_ptr<vorlane_host::Host> host_;
  vorlane_host::library::LibraryService articles_;
  // Shared with the tickets of the searches admitted.
  std::shared_ptr<SearchRegistry> searches_ = std::make_shared<SearchRegistry>();
};

// How the application's shared state holds the service: closable, so that a
// Core update can let go of the profile.
using DesktopServiceSlot = service_slot::ServiceSlot<std::shared_ptr<DesktopService>>;

}  // namespace vorlane_desktop::service
