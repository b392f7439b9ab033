/*
 * Turns the names of DSL tags into HTML start tags and indents by looking them up in constant
 * tables. A caller gets a row from inline_tag and passes it to start_tag with the tag's
 * parameters; indent_of handles the "m" names, for which inline_tag gives null. No state changes
 * between calls.
 */
#include "tag_table.hpp"

#include <array>

namespace vorlane_dsl {

namespace {

using vorlane_model::entry::ZoneKind;

constexpr std::array<InlineTag, 14> kTags = {{
    {"b", "<b", "</b>", std::nullopt, true},
    {"i", "<i", "</i>", std::nullopt, true},
    {"u", "<span class=\"dsl-underline\"", "</span>", std::nullopt, true},
    {"c", "<span class=\"dsl-color\"", "</span>", std::nullopt, true},
    {"sup", "<sup", "</sup>", std::nullopt, true},
    {"sub", "<sub", "</sub>", std::nullopt, true},
    {"trn", "<span class=\"dsl-translation\"", "</span>", ZoneKind::translation, true},
    {"ex", "<span class=\"dsl-example\"", "</span>", ZoneKind::example, true},
    {"com", "<span class=\"dsl-comment\"", "</span>", ZoneKind::comment, true},
    {"*", "<span class=\"dsl-optional\"", "</span>", std::nullopt, true},
    {"p", "<abbr class=\"dsl-abbreviation\"", "</abbr>", std::nullopt, true},
    {"t", "<span class=\"dsl-transcription\"", "</span>", std::nullopt, true},
    {"'", "<span class=\"dsl-stress\"", "</span>", std::nullopt, true},
    {"!trs", "<span class=\"dsl-no-index\"", "</span>", std::nullopt, false},
}};

constexpr InlineTag kLang = {"lang", "<span class=\"dsl-lang\"", "</span>", std::nullopt, true};

// An accepted value goes unescaped into a style attribute, so nothing but letters, or "#" and hex
// digits, may pass; a quote or a semicolon would end the value early. "#f00" passes and "#ff000"
// does not, as five digits is no hex colour length. Names are checked for form only, not against a
// list of colours.
bool plain_colour(std::string_view colour) {
  if (colour.starts_with('#')) {
    const std::size_t digits = colour.size() - 1;
    if (digits != 3 && digits != 4 && digits != 6 && digits != 8) return false;
    for (const char c : colour.substr(1)) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
        return false;
    }
    return true;
  }
  if (colour.empty() || colour.size() > 32) return false;
  for (const char c : colour) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace

// Names match exactly, case included. The pointer leads into constant tables, so it stays valid
// for the whole run and must not be freed.
const InlineTag* inline_tag(std::string_view name) {
  for (const auto& tag : kTags) {
    if (tag.name == name) return &tag;
  }
  return name == "lang" ? &kLang : nullptr;
}

std::string start_tag(const InlineTag& tag, std::string_view params) {
  std::string html(tag.open);
  // A colour that fails the check is dropped and the tag stays, without a style. With "red" the
  // attribute reads style="--dsl-color:red".
  if (tag.name == "c" && plain_colour(params)) {
    html += " style=\"--dsl-color:";
    html += params;
    html += "\"";
  }
  html += ">";
  return html;
}

// "m3" gives 3 and "m0" gives 0, while "m12" gives none, as only one digit is read.
std::optional<int> indent_of(std::string_view name) {
  if (name == "m") return 1;
  if (name.size() == 2 && name[0] == 'm' && name[1] >= '0' && name[1] <= '9') return name[1] - '0';
  return std::nullopt;
}

}  // namespace vorlane_dsl
