#pragma once

#include <string>
#include <string_view>

namespace vorlane_desktop::dsl_export {

// `text` with a backslash before each character DSL reads as markup:
// # ( ) < > @ [ ] \ { } ~. Everything else, line ends included, passes
// unchanged. For headwords, body text, link targets and the annotation.
[[nodiscard]] std::string dsl_text(std::string_view text);

// `text` for a double-quoted DSL value (a header value, a link parameter):
// every backslash doubled, then a backslash before every double quote, then
// every line feed and carriage return turned into one blank. Call it
// qualified: for a std::string argument, lookup also finds std::quoted.
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace vorlane_desktop::dsl_export
