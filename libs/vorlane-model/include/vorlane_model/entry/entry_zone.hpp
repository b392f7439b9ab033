#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::entry {

enum class ZoneKind { definition, translation, example, comment, other };

// The full-text column that receives a zone's text: "definition",
// "translation", "example", or "other" for both comment and other zones.
[[nodiscard]] std::string_view full_text_column(ZoneKind kind);

// One typed piece of an article's plain text, in the importer's order.
struct EntryZone {
  ZoneKind kind = ZoneKind::definition;
  std::string text;
  // The source markup tag the importer took the zone from; never interpreted.
  std::optional<std::string> source_tag;

  friend bool operator==(const EntryZone&, const EntryZone&) = default;
};

}  // namespace vorlane_model::entry

namespace vorlane_model::json {

// Stored alone (quotes included) in the package's "zones.kind" column.
template <>
struct EnumNames<entry::ZoneKind> {
  static constexpr std::string_view type_name = "ZoneKind";
  static constexpr std::array<std::string_view, 5> names = {"definition", "translation", "example",
                                                            "comment", "other"};
  // A worker's flattened entry body may give {"comment": {}}.
  static constexpr bool buffered_empty_unit = true;
};

// {"kind","text","source_tag"}; "source_tag" written as null when absent,
// read as absent when missing or null; array form of exactly three.
template <>
struct Codec<entry::EntryZone> {
  static void write(JsonWriter& out, const entry::EntryZone& value);
  static JsonResult<entry::EntryZone> read(const Node& node);
};

}  // namespace vorlane_model::json
