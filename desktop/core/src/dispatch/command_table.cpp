#include "vorlane_desktop/dispatch/command_table.hpp"

#include <cstdint>

namespace vorlane_desktop::dispatch {

namespace {

constexpr std::size_t kLengths = kLongestName - kShortestName + 1;

// The table's indices grouped by name length, so that a lookup compares only
// the few names of the asked length.
struct ByLength {
  std::array<std::uint8_t, kCommands.size()> order{};
  std::array<std::uint8_t, kLengths + 1> start{};
};

constexpr ByLength group_by_length() {
  ByLength groups;
  std::size_t next = 0;
  for (std::size_t length = kShortestName; length <= kLongestName; ++length) {
    groups.start[length - kShortestName] = static_cast<std::uint8_t>(next);
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
      if (kCommands[i].name.size() == length) groups.order[next++] = static_cast<std::uint8_t>(i);
    }
  }
  groups.start[kLengths] = static_cast<std::uint8_t>(next);
  return groups;
}

constexpr ByLength kByLength = group_by_length();

// Every name must fall in a length group, and no name may appear twice.
static_assert(kByLength.start[kLengths] == kCommands.size());
constexpr bool names_unique() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    for (std::size_t j = i + 1; j < kCommands.size(); ++j) {
      if (kCommands[i].name == kCommands[j].name) return false;
    }
  }
  return true;
}
static_assert(names_unique());

}  // namespace

const CommandEntry* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  const std::size_t group = name.size() - kShortestName;
  for (std::size_t at = kByLength.start[group]; at < kByLength.start[group + 1]; ++at) {
    const CommandEntry& entry = kCommands[kByLength.order[at]];
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace vorlane_desktop::dispatch
