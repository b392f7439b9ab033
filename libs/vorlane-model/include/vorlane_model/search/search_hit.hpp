#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/search/match_kind.hpp"

namespace vorlane_model::search {

struct SearchHit {
  entry::EntryRef entry;
  // As indexed.
  std::string headword;
  std::string dictionary_title;
  MatchKind match_kind = MatchKind::exact;
  // The opening text of the article's zones.
  std::string snippet;
  // With headword grouping: how many hits this one stands for.
  std::optional<std::uint32_t> group_size;

  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

}  // namespace vorlane_model::search

namespace vorlane_model::json {

// Written only; "group_size" is left out (never null) when absent.
template <>
struct Codec<search::SearchHit> {
  static void write(JsonWriter& out, const search::SearchHit& value);
};

}  // namespace vorlane_model::json
