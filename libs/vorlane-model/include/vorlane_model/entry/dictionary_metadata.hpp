#pragma once

#include <string>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::entry {

// What an importer reports about a dictionary as a whole, kept unchanged; an
// empty text means the importer reported none.
struct DictionaryMetadata {
  std::string title;
  std::string description;
  // The search engine picks its morphology by this name.
  std::string index_language;
  std::string contents_language;
  std::string source_encoding;

  friend bool operator==(const DictionaryMetadata&, const DictionaryMetadata&) = default;
};

}  // namespace vorlane_model::entry

namespace vorlane_model::json {

// {"title","description","index_language","contents_language",
// "source_encoding"}, all required texts.
template <>
struct Codec<entry::DictionaryMetadata> {
  static void write(JsonWriter& out, const entry::DictionaryMetadata& value);
  static JsonResult<entry::DictionaryMetadata> read(const Node& node);
};

}  // namespace vorlane_model::json
