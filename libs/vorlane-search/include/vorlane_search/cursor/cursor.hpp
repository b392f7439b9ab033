#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_search::cursor {

// The position of a hit in the search order: ascending by class, score,
// form, dictionary id and entry id.
struct SortKey {
  std::int64_t match_class = 0;  // "class" in the cursor text
  double score = 0.0;
  std::string form;
  std::string dictionary_id;
  std::string entry_id;

  friend bool operator==(const SortKey&, const SortKey&) = default;
};

// What a page's `next_cursor` carries: the identity of the result set it
// belongs to (request hash, catalog revision, generation, index revision) and
// the sort key of the page's last hit.
struct Cursor {
  std::string query_hash;
  std::uint64_t catalog_revision = 0;
  std::string generation;
  std::uint64_t index_revision = 0;
  SortKey last;

  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// Cursors longer than this are refused unread.
inline constexpr std::size_t kMaxCursorBytes = 8192;

// The cursor text: compact JSON, keys in declaration order.
[[nodiscard]] std::string encode(const Cursor& cursor);

// Reads a cursor text handed back by a caller; fails with `invalid_cursor`
// ("Некорректная страница поиска" for malformed text, "Некорректная оценка
// поиска" for a score that is not finite).
[[nodiscard]] vorlane_model::error::Result<Cursor> decode(std::string_view text);

}  // namespace vorlane_search::cursor
