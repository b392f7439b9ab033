#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "vorlane_desktop/service/group_request.hpp"

namespace vorlane_desktop::service {

inline constexpr std::size_t kMaxGroupTitleCharacters = 100;
inline constexpr std::size_t kMaxGroupMembers = 10000;

// The title to store, trimmed, when the group may be saved: not empty once
// trimmed, at most 100 characters as received (blanks around a title that
// would fit once trimmed still count) and at most 10,000 members. None
// otherwise; each caller answers its own refusal.
[[nodiscard]] std::optional<std::string_view> acceptable_group_title(const GroupRequest& group);

}  // namespace vorlane_desktop::service
