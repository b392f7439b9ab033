#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "library_call.hpp"
#include "vorlane_desktop/service/group_request.hpp"
#include "vorlane_desktop/service/page_request.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/text/white_space.hpp"

namespace vorlane_desktop::commands::detail {

namespace {

using service::ApiRequest;
using service::GroupRequest;
using service::PageRequest;

constexpr std::size_t kMaxTitleCharacters = 100;
constexpr std::size_t kMaxGroupMembers = 10000;

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    (void)vorlane_model::text::next_code_point(text, pos);
  }
  return count;
}

// The title is judged as received, so blanks around a title that would fit
// once trimmed still count against its length.
Result<void> save_group(const DesktopService& service, GroupRequest group) {
  const std::string_view trimmed = vorlane_model::text::trim_white_space(group.title);
  if (trimmed.empty() || code_points(group.title) > kMaxTitleCharacters ||
      group.dictionary_ids.size() > kMaxGroupMembers) {
    return vorlane_model::error::fail("invalid_group", "Проверьте название и состав группы");
  }
  return service.host().save_group(group.group_id, std::string(trimmed), group.dictionary_ids);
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
  bodies.add("save_group",
             on_pool<ApiRequest<GroupRequest>>([](const DesktopService& service, auto request) {
               return save_group(service, std::move(request.data));
             }));
}

}  // namespace vorlane_desktop::commands::detail
