#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::index::detail {

// One kept match of a frequency group: what its rank needs besides the
// document's form and entry id, which are the document's own and are read
// from `documents` when a search reaches the match.
struct KeptMatch {
  std::int64_t document = 0;
  std::uint32_t length = 0;
};

// A kept match takes at most a 10-byte growth of the size and a 10-byte
// distance of its document; a stored group larger than that for its count
// is damage.
inline constexpr std::size_t kKeptMatchMaxBytes = 20;

// The kept matches of one group in rank order (sizes never shrink in it),
// each as the growth of its size over the match before and its document's
// distance from the segment's first document, both varints: a few bytes a
// match, where a row keyed by term, form and entry id took some eighty.
[[nodiscard]] std::vector<std::byte> encode_kept_matches(std::int64_t first_doc,
                                                         std::span<const KeptMatch> matches);

// Decodes a group stored for the segment whose first document is
// `first_doc` and which declares `count` kept matches, appending them to
// `out`; damage (a count out of range, bytes beyond what the count allows,
// a truncated or overlong varint, a size or document out of range) gives
// `database_error`.
[[nodiscard]] vorlane_model::error::Result<void> decode_kept_matches(
    std::int64_t first_doc, std::int64_t count, std::span<const std::byte> data,
    std::vector<KeptMatch>& out);

// Stores the kept matches of one group, in rank order, in `ranking_kept`.
[[nodiscard]] vorlane_model::error::Result<void> write_kept_group(
    vorlane_storage::sqlite::Connection& writer, std::int64_t segment, const std::string& term,
    double frequency, std::int64_t first_doc, std::span<const KeptMatch> matches);

// Moves the kept matches of a file of schema version 2 to 4, one row per
// match keyed by term, form and entry id, into one stored group each, and
// drops their old table; part of the opening's migration.
[[nodiscard]] vorlane_model::error::Result<void> move_kept_matches(
    vorlane_storage::sqlite::Connection& connection);

}  // namespace vorlane_search::index::detail
