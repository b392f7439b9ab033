#pragma once

#include <cstdint>
#include <string>

#include "vorlane_model/search/search_request.hpp"

namespace vorlane_search::cursor {

// The page size a request gets: 1 for a limit of 0, at most 100.
[[nodiscard]] std::uint32_t page_size(std::uint32_t limit);

// The identity of a request's result set, 64 lower-case hex digits: the
// normalized query, mode, scope, page size and grouping, then the assistance
// flags (they count only in mode combined) and, with morphology, the data tag
// and whether the data was still loading. A cursor from another request, or
// from before the data loaded, thereby reads as stale.
[[nodiscard]] std::string query_hash(const vorlane_model::search::SearchRequest& request,
                                     bool morphology_pending);

}  // namespace vorlane_search::cursor
