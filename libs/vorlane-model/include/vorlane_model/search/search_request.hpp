#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/search/search_assist.hpp"
#include "vorlane_model/search/search_mode.hpp"
#include "vorlane_model/search/search_scope.hpp"

namespace vorlane_model::search {

// A request for one page of search results. Read only, always from a parsed
// JSON value; values are checked by the callers (api_version through
// require_api_version, request id, query length, limit bounds, cursor).
struct SearchRequest {
  std::uint32_t api_version = 0;
  std::string request_id;
  std::string query;
  SearchMode mode = SearchMode::exact;
  SearchScope scope;
  std::uint32_t limit = 0;
  // The previous page's next_cursor; opaque to everyone but the engine.
  std::optional<std::string> cursor;
  bool group_headwords = false;
  std::optional<std::string> headword_group;
  SearchAssist search_assist;

  friend bool operator==(const SearchRequest&, const SearchRequest&) = default;
};

}  // namespace vorlane_model::search

namespace vorlane_model::json {

// Object form (the first missing required key in declaration order is
// named) or an array of seven to ten values.
template <>
struct Codec<search::SearchRequest> {
  static JsonResult<search::SearchRequest> read(const Node& node);
};

}  // namespace vorlane_model::json
