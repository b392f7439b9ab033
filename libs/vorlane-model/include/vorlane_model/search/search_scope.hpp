#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::search {

enum class SearchScopeType { all, favorites, group, dictionaries };

// Which dictionaries a search covers. The reader does not check that the
// group or the dictionaries exist.
struct SearchScope {
  SearchScopeType type = SearchScopeType::all;
  // Only for "group".
  std::string group_id;
  // Only for "dictionaries": in the given order, possibly empty.
  std::vector<std::string> dictionary_ids;

  [[nodiscard]] static SearchScope all() { return {}; }
  [[nodiscard]] static SearchScope favorites() { return {SearchScopeType::favorites, {}, {}}; }
  [[nodiscard]] static SearchScope group(std::string id) {
    return {SearchScopeType::group, std::move(id), {}};
  }
  [[nodiscard]] static SearchScope dictionaries(std::vector<std::string> ids) {
    return {SearchScopeType::dictionaries, {}, std::move(ids)};
  }

  friend bool operator==(const SearchScope&, const SearchScope&) = default;
};

}  // namespace vorlane_model::search

namespace vorlane_model::json {

template <>
struct EnumNames<search::SearchScopeType> {
  static constexpr std::string_view type_name = "SearchScope";
  static constexpr std::array<std::string_view, 4> names = {"all", "favorites", "group",
                                                            "dictionaries"};
};

// Adjacently tagged: {"type": name} for "all" and "favorites" (no "value"
// written; null accepted), {"type": "group", "value": id}, {"type":
// "dictionaries", "value": [ids]}. The tag also reads from {"name": null};
// the array form is exactly [tag string, content].
template <>
struct Codec<search::SearchScope> {
  static void write(JsonWriter& out, const search::SearchScope& value);
  static JsonResult<search::SearchScope> read(const Node& node);
};

}  // namespace vorlane_model::json
