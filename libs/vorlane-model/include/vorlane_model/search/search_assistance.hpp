#pragma once

#include <vector>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/search/typo_status.hpp"
#include "vorlane_model/search/typo_suggestion.hpp"

namespace vorlane_model::search {

// The typo help that goes with a page. When the typo index cannot be read
// the page still carries it: no suggestions, "unavailable", not limited.
struct SearchAssistance {
  std::vector<TypoSuggestion> suggestions;
  TypoStatus typo_status = TypoStatus::unavailable;
  // The search for suggestions stopped at one of the engine's caps.
  bool limited = false;

  friend bool operator==(const SearchAssistance&, const SearchAssistance&) = default;
};

}  // namespace vorlane_model::search

namespace vorlane_model::json {

template <>
struct Codec<search::SearchAssistance> {
  static void write(JsonWriter& out, const search::SearchAssistance& value);
};

}  // namespace vorlane_model::json
