#pragma once

#include <string>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::entry {

// The address of one article: dictionary, published version, entry id.
// Equal when all three texts are equal byte for byte. The reader checks JSON
// types only; identifiers are checked where a package is opened.
struct EntryRef {
  std::string dictionary_id;
  std::string dictionary_version;
  std::string entry_id;

  friend bool operator==(const EntryRef&, const EntryRef&) = default;
};

}  // namespace vorlane_model::entry

namespace vorlane_model::json {

// {"dictionary_id","dictionary_version","entry_id"}, all required texts;
// array form of exactly three. An optional EntryRef is written as null.
template <>
struct Codec<entry::EntryRef> {
  static void write(JsonWriter& out, const entry::EntryRef& value);
  static JsonResult<entry::EntryRef> read(const Node& node);
};

}  // namespace vorlane_model::json
