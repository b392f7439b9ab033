#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "index/full_text_carry.hpp"
#include "vorlane_search/index/segment_source.hpp"

namespace vorlane_search::index {

// headwords, definition, translation, example, other
using FullTextColumns = std::array<std::string, 5>;

// One article as a building phase's writer takes it: every value it derives
// from the article alone already worked out, so that the writer is left to
// number, bind and insert. Each phase fills the part it needs.
struct PreparedArticle {
  std::string entry_id;
  // The headword phase's document row and headword keys: the keys
  // normalised, in the order of their headwords (a repeat goes in once).
  std::string headword, sort_form, snippet;
  std::vector<std::string> forms;
  // What the headword phase carries to the full-text phase, its document id
  // still to be given; absent once the carry has outgrown its budget.
  std::optional<detail::FullTextCarry::Article> carried;
  // The full-text phase's normalised columns, when nothing was carried.
  FullTextColumns columns;
};

}  // namespace vorlane_search::index
