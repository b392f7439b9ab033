#pragma once

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::search {

// Optional help: asked for in a request, offered in a host_info reply.
struct SearchAssist {
  // Also match other grammatical forms of the query's words.
  bool morphology = false;
  // Return typo suggestions with the page.
  bool typo_suggestions = false;

  friend bool operator==(const SearchAssist&, const SearchAssist&) = default;
};

}  // namespace vorlane_model::search

namespace vorlane_model::json {

// {"morphology","typo_suggestions"}: booleans, a missing one false, null
// refused; also an array of up to two booleans.
template <>
struct Codec<search::SearchAssist> {
  static void write(JsonWriter& out, const search::SearchAssist& value);
  static JsonResult<search::SearchAssist> read(const Node& node);
};

}  // namespace vorlane_model::json
