#pragma once

#include <optional>
#include <string>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::import {

// The user's choice of a source's text encoding: detect it, or use the named
// one. The label is free text handed unchanged to the decoder; an empty
// label is still a manual choice.
struct EncodingChoice {
  // Absent: "auto".
  std::optional<std::string> manual_label;

  [[nodiscard]] static EncodingChoice automatic() { return {}; }
  [[nodiscard]] static EncodingChoice manual(std::string label) {
    return EncodingChoice{std::move(label)};
  }
  [[nodiscard]] bool is_auto() const { return !manual_label.has_value(); }

  friend bool operator==(const EncodingChoice&, const EncodingChoice&) = default;
};

}  // namespace vorlane_model::import

namespace vorlane_model::json {

// Externally tagged: the string "auto" or {"manual": label}. Also read from
// {"auto": null}. Refused: the bare string "manual", a non-string label,
// objects with no or several keys, other names in any letter case.
template <>
struct Codec<import::EncodingChoice> {
  static void write(JsonWriter& out, const import::EncodingChoice& value);
  static JsonResult<import::EncodingChoice> read(const Node& node);
};

}  // namespace vorlane_model::json
