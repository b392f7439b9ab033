#pragma once

#include <cstdint>
#include <string>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::search {

struct TypoSuggestion {
  std::string query;
  // Edit distance from the query asked.
  std::uint8_t distance = 0;

  friend bool operator==(const TypoSuggestion&, const TypoSuggestion&) = default;
};

}  // namespace vorlane_model::search

namespace vorlane_model::json {

template <>
struct Codec<search::TypoSuggestion> {
  static void write(JsonWriter& out, const search::TypoSuggestion& value);
};

}  // namespace vorlane_model::json
