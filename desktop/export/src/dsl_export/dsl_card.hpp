#pragma once

#include <string>
#include <string_view>

#include "vorlane_desktop/dsl_export/archive_names.hpp"
#include "vorlane_model/entry/dictionary_metadata.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::dsl_export {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `text` not blank, that is not empty once White_Space is trimmed.
[[nodiscard]] bool has_text(std::string_view text);

// The header lines "#NAME", "#INDEX_LANGUAGE", "#CONTENTS_LANGUAGE" of the
// values that are not blank, each written untrimmed through `quoted`.
[[nodiscard]] std::string header_lines(const vorlane_model::entry::DictionaryMetadata& metadata);

// One card: each distinct headword (its White_Space runs collapsed to one
// blank, empty ones skipped) at the start of a line, then one line per
// non-empty line of the converted HTML, trimmed and indented by one blank,
// or " [m1][/m]" when the HTML gives no text. Fails with invalid_headword
// when no headword is left, or with the conversion's error.
[[nodiscard]] vorlane_model::error::Result<std::string> card(
    const vorlane_model::entry::ImportedEntry& entry, const ArchiveNames& names);

}  // namespace vorlane_desktop::dsl_export
