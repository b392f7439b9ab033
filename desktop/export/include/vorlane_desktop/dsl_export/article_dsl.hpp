#pragma once

#include <string>
#include <string_view>

#include "vorlane_desktop/dsl_export/archive_names.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::dsl_export {

// The DSL card body of one article's stored HTML: formatting elements and
// the dsl-* classes become DSL tags, blocks begin and end with line feeds,
// table cells end with a blank, entry links become [ref], web links [url],
// pictures and sound that name one of `names` become [s]; script, style,
// head, template, noscript and .dsl-headword go with their content, and all
// other text stays, escaped with `dsl_text`. The caller trims the result and
// splits it into lines.
//
// Parsed as the article sanitiser parses (the same nesting caps), walked
// without recursion. Fails only with invalid_article_html when the parser
// gives no document. Pure; any thread.
[[nodiscard]] vorlane_model::error::Result<std::string> article_dsl(std::string_view html,
                                                                    const ArchiveNames& names);

// `text` with its HTML character references decoded, then its
// percent-escapes, and bytes that are not UTF-8 read as U+FFFD: a link
// target or media path as it stands in raw markup.
[[nodiscard]] std::string decoded(std::string_view text);

// invalid_article_html "Не удалось подготовить статью DSL: " and the
// parser's text.
[[nodiscard]] vorlane_model::error::AppError rewrite_error(std::string_view parser_text);

}  // namespace vorlane_desktop::dsl_export
