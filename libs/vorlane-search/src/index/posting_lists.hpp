#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::index::detail {

// One document of a common term's stored list: what bm25 needs of it.
struct ListPosting {
  std::int64_t document = 0;
  double frequency = 0;  // weighted, as the rankings sum it
  std::uint32_t length = 0;
};

// Postings per stored chunk: a read of one chunk stays small whatever the
// term, and a search skips the chunks its candidates fall outside of.
inline constexpr std::size_t kListChunkPostings = 1024;
// A posting takes at most a 10-byte gap, a 10-byte frequency and a 5-byte
// length; a stored chunk larger than that for its count is damage.
inline constexpr std::size_t kListPostingMaxBytes = 25;

// Stores the whole list of `term` in `segment` (postings in any order), in
// chunks of delta-encoded varints. A term whose weighted frequencies are
// not whole numbers (never with the integral column weights) is left
// without a list, so searches of it take the other paths.
[[nodiscard]] vorlane_model::error::Result<void> write_posting_list(
    vorlane_storage::sqlite::Connection& writer, std::int64_t segment, const std::string& term,
    std::vector<ListPosting> postings);

// Decodes one stored chunk whose first document is `first` and which
// declares `count` postings, appending them to `out`; damage (a count above
// the chunk size, bytes beyond what the count allows, a truncated or
// overlong varint) gives `database_error`.
[[nodiscard]] vorlane_model::error::Result<void> decode_posting_chunk(
    std::int64_t first, std::int64_t count, std::span<const std::byte> data,
    std::vector<ListPosting>& out);

}  // namespace vorlane_search::index::detail
