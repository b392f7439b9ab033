/*
 * Searches the sorted key index: rows are slices of one text buffer, cut by a list of bounds, and
 * two binary searches find the rows equal to a query.
 */
#include "quillet/core/locator.hpp"

#include <algorithm>

#include "vorlane_model/text/utf8.hpp"

namespace quillet::core::locator {
namespace {

bool is_boundary(std::string_view text, std::uint32_t at) {
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

// A row whose bounds are missing, reversed, past the text or inside a UTF-8 character reads as
// empty text instead of failing.
std::string_view row_text(std::string_view text, std::span<const std::uint32_t> bounds,
                          std::uint32_t row) {
  if (static_cast<std::size_t>(row) + 1 >= bounds.size()) return {};
  std::uint32_t start = bounds[row];
  std::uint32_t end = bounds[row + 1];
  if (start > end || end > text.size() || !is_boundary(text, start) || !is_boundary(text, end)) {
    return {};
  }
  return text.substr(start, end - start);
}

std::strong_ordering compare_rows(std::string_view text, std::span<const std::uint32_t> bounds,
                                  std::uint32_t a, std::uint32_t b) {
  std::strong_ordering by_text = row_text(text, bounds, a).compare(row_text(text, bounds, b)) <=> 0;
  if (by_text != 0) return by_text;
  return a <=> b;
}

// Needs `order` sorted by the same text comparison and a query that is already normalized. With
// sorted rows a, b, b, c the query b gives 1 and 3, the second being exclusive.
std::optional<std::pair<std::size_t, std::size_t>> KeyLocator::equal_range(
    std::string_view query) const {
  auto text_of = [this](std::uint32_t row) { return row_text(text, bounds, row); };
  auto lo = std::partition_point(order.begin(), order.end(),
                                 [&](std::uint32_t row) { return text_of(row) < query; });
  auto hi = std::partition_point(lo, order.end(),
                                 [&](std::uint32_t row) { return text_of(row) <= query; });
  if (lo == hi) return std::nullopt;
  return std::pair{static_cast<std::size_t>(lo - order.begin()),
                   static_cast<std::size_t>(hi - order.begin())};
}

std::uint32_t fnv1a(std::string_view bytes) {
  std::uint32_t hash = 0x811c9dc5;
  for (char c : bytes) {
    // The cast keeps bytes above 127 from being sign-extended into the high bits of the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace quillet::core::locator
