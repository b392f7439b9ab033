#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/search/search_assistance.hpp"
#include "vorlane_model/search/search_hit.hpp"
#include "vorlane_model/search/search_readiness.hpp"

namespace vorlane_model::search {

// One page of results answering one SearchRequest.
struct SearchPage {
  std::uint32_t api_version = 1;
  std::string request_id;
  std::vector<SearchHit> hits;
  // Absent on the last page.
  std::optional<std::string> next_cursor;
  std::uint64_t catalog_revision = 0;
  std::string index_generation;
  std::uint64_t index_revision = 0;
  SearchReadiness readiness;
  // Morphology was asked for but its data is still loading.
  bool morphology_pending = false;
  std::optional<SearchAssistance> search_assist;

  friend bool operator==(const SearchPage&, const SearchPage&) = default;
};

}  // namespace vorlane_model::search

namespace vorlane_model::json {

// Written only. "next_cursor" is null when absent; "morphology_pending" is
// written only when true and "search_assist" only when present.
template <>
struct Codec<search::SearchPage> {
  static void write(JsonWriter& out, const search::SearchPage& value);
};

}  // namespace vorlane_model::json
