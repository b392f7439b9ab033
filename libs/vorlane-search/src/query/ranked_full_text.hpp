#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "index/read_pool.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_search/cursor/cursor.hpp"

namespace vorlane_search::query::detail {

// What the full-text part of a page asks of the precomputed rankings: the
// rows that follow `after` in the sort order, for a query whose full-text
// part (the literal `match`) is words of one token each, `tokens` in order.
struct RankedRequest {
  std::vector<std::string> tokens;
  std::string match;
  std::string generation;
  std::int64_t match_class = 2;
  std::optional<cursor::SortKey> after;
  std::size_t wanted = 0;
  // Combined mode: documents with a headword key in [form, upper) belong to
  // the headword classes, and with morphology active the morphology class
  // takes its documents first.
  bool exclude_headwords = false;
  std::string form;
  std::optional<std::string> upper;
  bool exclude_morphology = false;
  // Whether segments where every token is common are ranked from the
  // tokens' stored lists.
  bool posting_lists = true;
};

struct RankedRow {
  std::int64_t document = 0;
  double score = 0;
  std::string form;
  std::string dictionary_id;
  std::string entry_id;
};

// The next `wanted` full-text rows in sort order, exactly as the direct
// query ranks them; none when the rankings cannot answer (segments built
// before them, a segment being built, a page deeper than what was kept),
// and the caller takes the direct query. `listed_segments` tells how many
// segments were ranked from stored lists.
[[nodiscard]] vorlane_model::error::Result<std::optional<std::vector<RankedRow>>> ranked_full_text(
    index::Reader& reader, const RankedRequest& request, std::size_t& listed_segments);

}  // namespace vorlane_search::query::detail
