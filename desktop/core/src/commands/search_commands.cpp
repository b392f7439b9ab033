#include <string>
#include <utility>

#include "library_call.hpp"
#include "vorlane_desktop/service/link_request.hpp"
#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/search/search_request.hpp"

namespace vorlane_desktop::commands::detail {

using service::ApiRequest;

void add_search_commands(dispatch::BodyTable& bodies) {
  // The request is the search request itself; the service tests its version.
  bodies.add("search_entries", on_pool<vorlane_model::search::SearchRequest>(
                                   [](const DesktopService& service, auto request) {
                                     return service.search(std::move(request));
                                   }));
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
