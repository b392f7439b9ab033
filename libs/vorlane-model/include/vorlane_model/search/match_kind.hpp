#pragma once

#include <array>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::search {

// How a hit matched: its headword equals the query, starts with it, is
// another grammatical form of it, or the query's words occur in the text.
enum class MatchKind { exact, prefix, morphology, full_text };

}  // namespace vorlane_model::search

namespace vorlane_model::json {

template <>
struct EnumNames<search::MatchKind> {
  static constexpr std::string_view type_name = "MatchKind";
  static constexpr std::array<std::string_view, 4> names = {"exact", "prefix", "morphology",
                                                            "full_text"};
};

}  // namespace vorlane_model::json
