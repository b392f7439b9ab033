/*
 * Steps through the automaton a byte at a time, decoding each unit into offset, label and flags. A
 * step counts only if its target is in range and carries the expected label.
 */
#include "dawg.hpp"

namespace vorlane_search::morphology {
namespace {

constexpr std::uint32_t kIsLeafBit = 1u << 31;
constexpr std::uint32_t kHasLeafBit = 1u << 8;
constexpr std::uint32_t kExtensionBit = 1u << 9;

std::uint32_t unit_offset(std::uint32_t unit) {
  // With the extension bit set the shift is 8, otherwise 0: a field of 3 gives 768 or 3.
  return (unit >> 10) << ((unit & kExtensionBit) >> 6);
}

std::uint32_t unit_label(std::uint32_t unit) {
  // The leaf bit stays in, so a value unit never equals a byte label.
  return unit & (kIsLeafBit | 0xFF);
}

}  // namespace

std::optional<std::uint32_t> Dawg::follow_byte(std::uint8_t label, std::uint32_t state) const {
  if (state >= units_.size()) return std::nullopt;
  auto next = state ^ unit_offset(units_[state]) ^ label;
  if (next >= units_.size() || unit_label(units_[next]) != label) return std::nullopt;
  return next;
}

bool Dawg::has_value(std::uint32_t state) const {
  return state < units_.size() && (units_[state] & kHasLeafBit) != 0;
}

std::optional<std::uint32_t> Dawg::follow(std::string_view bytes, std::uint32_t state) const {
  for (char byte : bytes) {
    auto next = follow_byte(static_cast<std::uint8_t>(byte), state);
    if (!next) return std::nullopt;
    state = *next;
  }
  return state;
}

}  // namespace vorlane_search::morphology
