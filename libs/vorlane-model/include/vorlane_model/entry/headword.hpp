#pragma once

#include <array>
#include <string>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::entry {

// The importer's role for a headword; carried and stored, given no meaning.
enum class HeadwordKind { primary, alternate, expanded };

// One headword under which an article is found. Texts are opaque: never
// trimmed, normalised or limited. `search_form` is stored as the importer
// gives it; a followed link's target after normalize_text must equal it.
struct Headword {
  std::string text;
  std::string search_form;
  HeadwordKind kind = HeadwordKind::primary;

  friend bool operator==(const Headword&, const Headword&) = default;
};

}  // namespace vorlane_model::entry

namespace vorlane_model::json {

// Stored alone (quotes included) in the package's "headwords.kind" column.
template <>
struct EnumNames<entry::HeadwordKind> {
  static constexpr std::string_view type_name = "HeadwordKind";
  static constexpr std::array<std::string_view, 3> names = {"primary", "alternate", "expanded"};
  // A worker's flattened entry body may give {"alternate": {}}.
  static constexpr bool buffered_empty_unit = true;
};

// {"text","search_form","kind"}, all required; array form of exactly three.
template <>
struct Codec<entry::Headword> {
  static void write(JsonWriter& out, const entry::Headword& value);
  static JsonResult<entry::Headword> read(const Node& node);
};

}  // namespace vorlane_model::json
