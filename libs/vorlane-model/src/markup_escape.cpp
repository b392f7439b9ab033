/*
 * Appends text byte by byte, replacing the ampersand, both angle brackets and the double quote
 * with entities; bytes of multi-byte UTF-8 characters match none of these and pass through.
 */
#include "vorlane_model/text/markup_escape.hpp"

namespace vorlane_model::text {

void append_escaped_markup(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace vorlane_model::text
