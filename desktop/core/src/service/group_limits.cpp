/*
 * Checks a group request against the limits on its title and members, counting the title in code
 * points, not bytes: five Cyrillic letters count as 5 although they take 10 bytes.
 */
#include "vorlane_desktop/service/group_limits.hpp"

#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/text/white_space.hpp"

namespace vorlane_desktop::service {

namespace {

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    (void)vorlane_model::text::next_code_point(text, pos);
  }
  return count;
}

}  // namespace

// The result is a view into the request's title, so the request must outlive it.
std::optional<std::string_view> acceptable_group_title(const GroupRequest& group) {
  const std::string_view trimmed = vorlane_model::text::trim_white_space(group.title);
  // The length is taken before trimming, so surrounding white space counts towards the limit.
  if (trimmed.empty() || code_points(group.title) > kMaxGroupTitleCharacters ||
      group.dictionary_ids.size() > kMaxGroupMembers)
    return std::nullopt;
  return trimmed;
}

}  // namespace vorlane_desktop::service
