#include <string>
#include <utility>

#include "library_call.hpp"
#include "vorlane_desktop/service/link_request.hpp"
#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/search/search_request.hpp"

namespace vorlane_desktop::commands::detail {

using service::ApiRequest;

namespace {

// The request is the search request itself; the service tests its version.
// It is admitted here, on the task, so that it can be cancelled (or
// superseded by the window's next search) while it waits for a thread of
// the search pool; a cancelled one never reaches the engine.
asio::awaitable<dispatch::CommandAnswer> search_entries(dispatch::CommandContext& context,
                                                        dispatch::CommandCall call) {
  auto opened = open_call<vorlane_model::search::SearchRequest>(context, call);
  if (!opened) co_return std::move(opened).error();
  auto ticket = opened->service->admit_search(opened->request, call.window_label);
  if (!ticket) co_return failure(ticket.error());
  // A named closure: g++ 12 destroys a closure built inside the co_await
  // expression twice.
  auto task = [opened = std::move(*opened), ticket = std::move(*ticket)]() mutable {
    return opened.service->run_search(std::move(ticket), std::move(opened.request));
  };
  auto outcome = co_await runtime::run_on(context.runtime.search_pool(), std::move(task));
  co_return answer_of(std::move(outcome));
}

}  // namespace

void add_search_commands(dispatch::BodyTable& bodies) {
  bodies.add("search_entries", dispatch::TaskBody(search_entries));
  bodies.add("cancel_search", on_task<ApiRequest<std::string>>(
                                  [](const DesktopService& service, auto request) -> Result<void> {
                                    service.cancel_search(request.data);
                                    return {};
                                  }));
  bodies.add("open_entry", on_pool<ApiRequest<vorlane_model::entry::EntryRef>>(
                               [](const DesktopService& service, auto request) {
                                 return service.articles().open_entry(request.data);
                               }));
  bodies.add(
      "resolve_link",
      on_pool<ApiRequest<service::LinkRequest>>([](const DesktopService& service, auto request) {
        return service.articles().resolve_link(request.data.origin, request.data.link_id);
      }));
  bodies.add("release_article", on_task<ApiRequest<std::string>>([](const DesktopService& service,
                                                                    auto request) -> Result<void> {
               service.articles().release_article(request.data);
               return {};
             }));
}

}  // namespace vorlane_desktop::commands::detail
