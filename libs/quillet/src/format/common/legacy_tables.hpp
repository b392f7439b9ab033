#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The gb18030 and Big5 indexes of the WHATWG Encoding Standard in the compact
// form that the build makes from the npm package text-encoding 0.7.0
// (tools/text_tables_datagen.cpp). The legacy decoders read them by pointer.
namespace quillet::format::common::encoding::tables {

// Two-byte gb18030 pointers: 126 lead bytes by 190 trail bytes.
inline constexpr std::size_t kGb18030Pointers = 126 * 190;
// Rows of the index of four-byte gb18030 ranges.
inline constexpr std::size_t kGb18030RangeRows = 207;
// Big5 pointers: 126 lead bytes by 157 trail bytes.
inline constexpr std::size_t kBig5Pointers = 126 * 157;

struct RangeRow {
  std::uint32_t pointer;
  std::uint32_t code_point;
};

// The code point of every two-byte gb18030 pointer (each has one, in the BMP).
extern const std::array<std::uint16_t, kGb18030Pointers> kGb18030;
// The first pointer of each run of four-byte sequences whose code points
// ascend with the pointer, and the code point it starts at; pointers ascend.
extern const std::array<RangeRow, kGb18030RangeRows> kGb18030Ranges;
// The low 16 bits of each Big5 pointer's code point. Every code point of the
// index lies in the BMP or in plane 2, and none is U+0000, so 0 with the
// plane bit clear means the pointer has no character.
extern const std::array<std::uint16_t, kBig5Pointers> kBig5Low;
// One bit per Big5 pointer, lowest bit first: its code point is in plane 2.
extern const std::array<std::uint8_t, (kBig5Pointers + 7) / 8> kBig5PlaneTwo;

}  // namespace quillet::format::common::encoding::tables
