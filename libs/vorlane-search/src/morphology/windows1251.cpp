/*
 * Converts UTF-8 to Windows-1251 one code point at a time, all or nothing: one character without a
 * byte discards the whole result. ASCII and the main Cyrillic range are mapped by arithmetic, the
 * rest by a search of the table.
 */
#include "windows1251.hpp"

#include <array>
#include <cstdint>

#include "vorlane_model/text/utf8.hpp"

namespace vorlane_search::morphology {
namespace {

// Code points of the bytes 0x80..0xBF; 0x98 is unassigned. 0xC0..0xFF are
// А..я in order, and 0x00..0x7F are ASCII.
constexpr std::array<char32_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

std::optional<char> encode(char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  // For example, U+0430 is 0x20 past U+0410 and becomes 0xE0.
  if (c >= 0x0410 && c <= 0x044F) return static_cast<char>(0xC0 + (c - 0x0410));
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    // The index is the distance from 0x80: U+0401 at index 40 becomes 0xA8. The zero entry for
    // 0x98 cannot match, since U+0000 has already returned as ASCII.
    if (kUpperHalf[i] == c) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> to_windows1251(std::string_view utf8) {
  if (!vorlane_model::text::is_valid_utf8(utf8)) return std::nullopt;
  std::string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    auto byte = encode(vorlane_model::text::next_code_point(utf8, at));
    if (!byte) return std::nullopt;
    out.push_back(*byte);
  }
  return out;
}

}  // namespace vorlane_search::morphology
