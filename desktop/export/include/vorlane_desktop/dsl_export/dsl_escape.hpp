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
// every line feed and carriage return turned into one blank.
[[nodiscard]] std::string quoted(std::string_view text);
// Unqualified calls with a std::string or a C string also find std::quoted
// by argument-dependent lookup; these exact matches win over that template.
[[nodiscard]] inline std::string quoted(const std::string& text) {
  return quoted(std::string_view(text));
}
[[nodiscard]] inline std::string quoted(const char* text) {
  return quoted(std::string_view(text));
}

}  // namespace vorlane_desktop::dsl_export
