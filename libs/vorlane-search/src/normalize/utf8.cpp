/*
 * Converts whole strings to code points and back through the shared UTF-8 routines.
 */
#include "normalize/utf8.hpp"

#include "vorlane_model/text/utf8.hpp"

namespace vorlane_search::detail {

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  // Enough room, as each code point uses at least one byte.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(vorlane_model::text::next_code_point(text, pos));
  return out;
}

std::string encode_utf8(const std::vector<char32_t>& code_points) {
  std::string out;
  // Only a minimum: characters beyond ASCII need more bytes.
  out.reserve(code_points.size());
  for (char32_t c : code_points) vorlane_model::text::append_utf8(out, c);
  return out;
}

}  // namespace vorlane_search::detail
