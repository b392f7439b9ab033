#pragma once

#include <string>
#include <string_view>

namespace vorlane_model::entry {

// The web address that a legacy converter tool put into the descriptions it
// wrote, after "Converted with Converter — ".
inline constexpr std::string_view kLegacyConverterSite = "https://converter.vorlane.org";

// Removes the legacy converter's credit lines from a dictionary description.
// A credit line, trimmed of white space, is "Converted with Converter" or
// "Конвертировано с помощью Converter", then " — " (U+2014 between blanks),
// then exactly the site address or the address with "\" before its colon.
// Without such a line the description comes back unchanged; otherwise the
// credit lines go with their line feeds and trailing CR/LF are removed.
// Descriptions are stored as imported; only exported and displayed copies are
// cleaned.
[[nodiscard]] std::string without_legacy_converter_credit(std::string_view description);

}  // namespace vorlane_model::entry
