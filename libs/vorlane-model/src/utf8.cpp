/*
 * Checks, decodes and encodes UTF-8 one code point at a time. The validator answers yes or no
 * without changing anything, while the decoder moves a byte position that the caller holds. The
 * rewriting function joins decoder and encoder in a loop, so ill-formed input comes out as U+FFFD
 * instead of failing.
 */
#include "vorlane_model/text/utf8.hpp"

#include <unicode/utf8.h>

#include <cstdint>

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
    // C0 and C1 reach the rejection below, because two bytes led by them could spell only values
    // under 0x80.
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
    // Guards the reads of p[1] and beyond: a string ending in a lone E2 has one byte left where
    // three are needed.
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
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  auto index = static_cast<std::int64_t>(pos);
  UChar32 c = 0;
  // Requires pos to be below the text size. Ill-formed input makes c negative but still advances
  // the index, so loops over pos end.
  U8_NEXT(bytes, index, length, c);
  pos = static_cast<std::size_t>(index);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_well_formed_utf8(std::string_view bytes) {
  std::string out;
  // One bad byte becomes the three bytes of U+FFFD, a growth of two, which this reserve covers.
  out.reserve(bytes.size() + 2);
  std::size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

}  // namespace vorlane_model::text
