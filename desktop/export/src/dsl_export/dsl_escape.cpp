/*
 * Two byte-wise escapers, one for card text and one for values in double quotes; where a value
 * needs both, the text escape runs first, so that the quoting doubles its backslashes.
 */
#include "vorlane_desktop/dsl_export/dsl_escape.hpp"

namespace vorlane_desktop::dsl_export {

std::string dsl_text(std::string_view text) {
  static constexpr std::string_view kSpecial = "#()<>@[]\\{}~";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n' || c == '\r') {
      // A raw line break would split the quoted value over two lines.
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace vorlane_desktop::dsl_export
