#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::service {

// One keyset page of a list: the key after which it starts (none for the
// first page) and how many items it may hold.
struct PageRequest {
  std::optional<std::string> after;
  std::uint32_t limit = 0;

  friend bool operator==(const PageRequest&, const PageRequest&) = default;
};

inline constexpr std::uint32_t kMaxPageItems = 100;

// A page holds 1 to 100 items whatever the caller asks, so 0 gives 1.
[[nodiscard]] constexpr std::uint32_t clamp_page_limit(std::uint32_t limit) {
  return std::clamp<std::uint32_t>(limit, 1, kMaxPageItems);
}

// Cuts rows fetched with `limit` + 1 to `limit`: the surplus row only proves
// that a next page exists, whose cursor is then the key of the last row kept.
template <class Row, class KeyOf>
[[nodiscard]] std::optional<std::string> cut_page(std::vector<Row>& rows, std::uint32_t limit,
                                                  KeyOf key_of) {
  if (rows.size() <= limit) return std::nullopt;
  rows.resize(limit);
  return std::string(key_of(rows.back()));
}

}  // namespace vorlane_desktop::service

namespace vorlane_model::json {

// {"after": text or null (may be left out), "limit": u32} or [after, limit].
template <>
struct Codec<vorlane_desktop::service::PageRequest> {
  static void write(JsonWriter& out, const vorlane_desktop::service::PageRequest& value);
  static JsonResult<vorlane_desktop::service::PageRequest> read(const Node& node);
};

}  // namespace vorlane_model::json
