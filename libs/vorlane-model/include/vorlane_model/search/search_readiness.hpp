#pragma once

#include <cstdint>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::search {

// Counts of dictionary versions: selected by the scope, and of those, with a
// finished headword index and a finished full-text index in the generation.
struct SearchReadiness {
  std::uint32_t selected = 0;
  std::uint32_t headwords_ready = 0;
  std::uint32_t fulltext_ready = 0;

  friend bool operator==(const SearchReadiness&, const SearchReadiness&) = default;
};

}  // namespace vorlane_model::search

namespace vorlane_model::json {

template <>
struct Codec<search::SearchReadiness> {
  static void write(JsonWriter& out, const search::SearchReadiness& value);
};

}  // namespace vorlane_model::json
