#include "vorlane_model/text/utf8.hpp"

#include <cstdint>

#include "unicode_text.hpp"

namespace vorlane_model::text {

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const std::uint8_t lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    std::size_t length = 0;
    // The permitted range of the second byte tightens for the leads whose
    // plain continuation range would admit overlongs, surrogates or values
    // beyond U+10FFFF (Unicode table 3-7).
    std::uint8_t second_min = 0x80;
    std::uint8_t second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) second_min = 0xA0;
      if (lead == 0xED) second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_min = 0x90;
      if (lead == 0xF4) second_max = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < length) return false;
    if (p[1] < second_min || p[1] > second_max) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += length;
  }
  return true;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  return detail::next_code_point(text, pos);
}

void append_utf8(std::string& out, char32_t c) {
  detail::append_utf8(out, c);
}

}  // namespace vorlane_model::text
