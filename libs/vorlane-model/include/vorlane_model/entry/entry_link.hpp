#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::entry {

enum class LinkKind { entry, external };

// One link inside an article, as the importer found it. Link ids are
// distinct within an article; texts are opaque.
struct EntryLink {
  std::string link_id;
  LinkKind kind = LinkKind::entry;
  // "entry": the headword to look up; "external": the web address.
  std::string target;
  // "entry": the dictionary name to look in, as the source gives it; absent:
  // the article's own dictionary.
  std::optional<std::string> dictionary;
  std::string label;

  friend bool operator==(const EntryLink&, const EntryLink&) = default;
};

}  // namespace vorlane_model::entry

namespace vorlane_model::json {

template <>
struct EnumNames<entry::LinkKind> {
  static constexpr std::string_view type_name = "LinkKind";
  static constexpr std::array<std::string_view, 2> names = {"entry", "external"};
};

// {"link_id","kind","target","dictionary","label"}; "dictionary" written as
// null when absent; array form of exactly five.
template <>
struct Codec<entry::EntryLink> {
  static void write(JsonWriter& out, const entry::EntryLink& value);
  static JsonResult<entry::EntryLink> read(const Node& node);
};

}  // namespace vorlane_model::json
