#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/entry/entry_zone.hpp"

namespace vorlane_dsl {

// How an inline DSL tag becomes HTML, and the zone its text belongs to.
struct InlineTag {
  std::string_view name;
  std::string_view open;   // the start tag, without the closing ">"
  std::string_view close;  // the end tag
  std::optional<vorlane_model::entry::ZoneKind> zone;
  bool indexed = true;  // false: its text goes into no zone
};

// The inline tag of that name, or none (link, media and indent tags are not
// inline; unknown tags are none).
[[nodiscard]] const InlineTag* inline_tag(std::string_view name);

// The start tag of an inline tag with its parameters ("[c red]" gets its
// colour as the built-in colour style when it is a plain colour name or a
// hex colour).
[[nodiscard]] std::string start_tag(const InlineTag& tag, std::string_view params);

// The indent of a "[m]" to "[m9]" tag name ("m" is 1), or none.
[[nodiscard]] std::optional<int> indent_of(std::string_view name);

}  // namespace vorlane_dsl
