#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dsl_export/element_plan.hpp"
#include "dsl_export/selector.hpp"
#include "vorlane_desktop/dsl_export/archive_names.hpp"

namespace vorlane_desktop::dsl_export {

// A reference whose character references the parser has already decoded:
// its percent-escapes decoded, bytes that are not UTF-8 read as U+FFFD.
[[nodiscard]] std::string reference_text(std::string_view reference);

// The archive name a picture or sound path names: "./" prefixes, leading
// slashes and backslashes dropped, backslashes read as slashes, then the
// exact name or the one name equal to it without ASCII case.
[[nodiscard]] std::optional<std::string> resolve_media(std::string_view path,
                                                       const ArchiveNames& names);

// "[s]", the name escaped, "[/s]".
[[nodiscard]] std::string media_piece(std::string_view name);

// An a element: entry:// targets wrap it in [ref], sound:// replaces it with
// its media, an http or https address without user information wraps it in
// [url]; any other link is left alone.
void plan_link(const ElementFacts& element, const ArchiveNames& names, ElementPlan& plan);

}  // namespace vorlane_desktop::dsl_export
