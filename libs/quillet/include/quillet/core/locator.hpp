#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillet/limits/memory_budget.hpp"

namespace quillet::core::locator {

// The normalised keys of every row, sorted for binary search. Built once per
// file on the first lookup and read without locks afterwards. Raw keys are
// not kept: a 32-bit FNV-1a digest per row picks the rows worth decoding.
struct KeyLocator {
  std::string text;
  std::vector<std::uint32_t> bounds;
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> raw_digests;
  limits::MemoryReservation reservation;

  // [lo, hi) of `order` whose row text equals `query`, or nothing.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> equal_range(
      std::string_view query) const;
};

// The text of row `row`; a row whose bounds do not make sense reads as empty.
[[nodiscard]] std::string_view row_text(std::string_view text,
                                        std::span<const std::uint32_t> bounds, std::uint32_t row);

// By text bytes, then by row number.
[[nodiscard]] std::strong_ordering compare_rows(std::string_view text,
                                                std::span<const std::uint32_t> bounds,
                                                std::uint32_t a, std::uint32_t b);

[[nodiscard]] std::uint32_t fnv1a(std::string_view bytes);

}  // namespace quillet::core::locator
