/*
 * Pairs a key's text with its ordinal; equality needs both to match.
 */
#pragma once

#include <cstdint>
#include <string>

namespace quillet::types {

struct KeyEntry {
  std::string key;
  std::uint64_t ordinal = 0;

  friend bool operator==(const KeyEntry&, const KeyEntry&) = default;
};

}  // namespace quillet::types
