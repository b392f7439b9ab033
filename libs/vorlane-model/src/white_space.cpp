/*
 * Trims or collapses white space by whole code points, using the shared UTF-8 decoder. Trimming
 * returns a view into the caller's text, so that text must outlive the result; collapsing builds a
 * new string.
 */
#include "vorlane_model/text/white_space.hpp"

#include <cstdint>

#include "vorlane_model/text/utf8.hpp"

namespace vorlane_model::text {

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(text::next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    const char32_t c = text::next_code_point(text, probe);
    // Decoding from start must land exactly on end; otherwise the tail is ill-formed and is kept.
    if (probe != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (is_white_space(text::next_code_point(text, pos))) {
      // Leading space leaves no gap, and a trailing gap is never written: " a  b " gives "a b".
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace vorlane_model::text
