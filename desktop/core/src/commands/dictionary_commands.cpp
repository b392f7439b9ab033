/*
 * Registers the commands that list dictionaries and groups and save a group. Each goes through
 * `on_pool`, which decodes the request and borrows the service before the lambda runs on the
 * blocking pool. The two lists hand the service the whole request, while saving passes on only its
 * data, after a title check.
 */
#include <string>
#include <string_view>
#include <utility>

#include "library_call.hpp"
#include "vorlane_desktop/service/group_limits.hpp"
#include "vorlane_desktop/service/group_request.hpp"
#include "vorlane_desktop/service/page_request.hpp"

namespace vorlane_desktop::commands::detail {

namespace {

using service::ApiRequest;
using service::GroupRequest;
using service::PageRequest;

// The title test comes first, so a refused group never reaches the host. The host gets the title
// that `acceptable_group_title` answered, not the one in the request.
Result<void> save_group(const DesktopService& service, GroupRequest group) {
  const auto title = service::acceptable_group_title(group);
  if (!title) {
    return vorlane_model::error::fail("invalid_group", "Проверьте название и состав группы");
  }
  return service.host().save_group(group.group_id, std::string(*title), group.dictionary_ids);
}

}  // namespace

void add_dictionary_commands(dispatch::BodyTable& bodies) {
  bodies.add("list_dictionaries", on_pool<ApiRequest<PageRequest>>(
                                      [](const DesktopService& service, const auto& request) {
                                        return service.dictionaries(request);
                                      }));
  bodies.add("list_groups", on_pool<ApiRequest<PageRequest>>(
                                [](const DesktopService& service, const auto& request) {
                                  return service.groups(request);
                                }));
  // The request is taken by value, unlike in the lists above, so its data can be moved into
  // `save_group`.
  bodies.add("save_group",
             on_pool<ApiRequest<GroupRequest>>([](const DesktopService& service, auto request) {
               return save_group(service, std::move(request.data));
             }));
}

}  // namespace vorlane_desktop::commands::detail
