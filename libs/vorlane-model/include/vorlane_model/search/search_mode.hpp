#pragma once

#include <array>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::search {

// How the query is matched: "exact" and "prefix" against headwords,
// "full_text" against article text only, "combined" as prefix plus text.
enum class SearchMode { exact, prefix, full_text, combined };

}  // namespace vorlane_model::search

namespace vorlane_model::json {

template <>
struct EnumNames<search::SearchMode> {
  static constexpr std::string_view type_name = "SearchMode";
  static constexpr std::array<std::string_view, 4> names = {"exact", "prefix", "full_text",
                                                            "combined"};
};

}  // namespace vorlane_model::json
