#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "quillet/core/locator.hpp"

namespace quillet::lookup {

// Ordinals (ascending) whose key equals the query byte for byte.
struct RawExact {
  std::vector<std::uint32_t> ordinals;
};

// A non-empty range [lo, hi) of the locator's order array: keys equal to the
// query once both are normalised.
struct Normalized {
  std::size_t lo = 0;
  std::size_t hi = 0;
  std::shared_ptr<const core::locator::KeyLocator> locator;
};

using KeyMatches = std::variant<RawExact, Normalized>;

}  // namespace quillet::lookup
