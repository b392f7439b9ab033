#pragma once

#include <cstdint>
#include <limits>

namespace vorlane_model::numeric {

// a + b, or the largest 64-bit value where the sum would wrap: a size or
// space figure built from outside numbers never passes a check by
// overflowing.
[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace vorlane_model::numeric
