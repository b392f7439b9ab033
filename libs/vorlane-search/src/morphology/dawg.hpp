#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "blob_reader.hpp"

namespace vorlane_search::morphology {

// A read-only view of a dawgdic dictionary: a double-array automaton over
// bytes (the units) with a guide that lists, per state, the label of its first
// child and of its next sibling, so the keys below a state can be walked in
// ascending byte order without a transition table.
class Dawg {
 public:
  Dawg(blob::U32Array units, std::span<const std::byte> guide) : units_(units), guide_(guide) {}

  static constexpr std::uint32_t kRoot = 0;

  // The state reached from `state` along `bytes`, or none.
  [[nodiscard]] std::optional<std::uint32_t> follow(std::string_view bytes,
                                                    std::uint32_t state) const;

  // Calls `visit(std::string_view key)` for each key below `state`, the part
  // after `state` only, in ascending byte order; stops early when `visit`
  // returns false. Returns false when the data is broken or a key is longer
  // than `max_key`, which bounds the walk on damaged data.
  template <class Visit>
  bool for_each_completion(std::uint32_t state, std::size_t max_key, Visit&& visit) const;

 private:
  [[nodiscard]] std::optional<std::uint32_t> follow_byte(std::uint8_t label,
                                                         std::uint32_t state) const;
  [[nodiscard]] bool has_value(std::uint32_t state) const;
  [[nodiscard]] std::uint8_t child(std::uint32_t state) const {
    return std::to_integer<std::uint8_t>(guide_[2 * std::size_t{state}]);
  }
  [[nodiscard]] std::uint8_t sibling(std::uint32_t state) const {
    return std::to_integer<std::uint8_t>(guide_[2 * std::size_t{state} + 1]);
  }

  blob::U32Array units_;
  std::span<const std::byte> guide_;  // 2 bytes per unit, checked when built
};

template <class Visit>
bool Dawg::for_each_completion(std::uint32_t state, std::size_t max_key, Visit&& visit) const {
  // Depth-first over the guide: go down to the first child until a state that
  // ends a key; then take the next sibling, climbing while there is none.
  std::string key;
  std::vector<std::uint32_t> states{state};
  auto descend = [&](std::uint32_t from) -> bool {
    while (!has_value(from)) {
      auto label = child(from);
      auto next = follow_byte(label, from);
      if (!next || key.size() >= max_key) return false;
      key.push_back(static_cast<char>(label));
      states.push_back(*next);
      from = *next;
    }
    return true;
  };
  if (!descend(state)) return false;
  for (;;) {
    if (!visit(std::string_view(key))) return true;
    auto current = states.back();
    if (auto label = child(current); label != 0) {
      auto next = follow_byte(label, current);
      if (!next || key.size() >= max_key) return false;
      key.push_back(static_cast<char>(label));
      states.push_back(*next);
      if (!descend(*next)) return false;
      continue;
    }
    for (;;) {
      auto label = sibling(states.back());
      states.pop_back();
      if (states.empty() || key.empty()) return true;
      key.pop_back();
      if (label == 0) continue;
      auto next = follow_byte(label, states.back());
      if (!next) return false;
      key.push_back(static_cast<char>(label));
      states.push_back(*next);
      if (!descend(*next)) return false;
      break;
    }
  }
}

}  // namespace vorlane_search::morphology
