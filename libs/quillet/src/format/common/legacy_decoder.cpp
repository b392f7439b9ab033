#include <algorithm>
#include <optional>

#include "legacy_tables.hpp"
#include "quillet/format/common/encoding.hpp"
#include "quillet/limits/allocation.hpp"
#include "vorlane_model/text/utf8.hpp"

// The gb18030 and Big5 decoders of the WHATWG Encoding Standard in their
// fatal mode, over the standard's own indexes; the web's "gbk" is decoded by
// its gb18030 decoder. ICU's converters of these names map some sequences
// differently (0x80, A3 A0, the Big5 pairs with combining marks), so files
// written for the web would read wrongly through them.
namespace quillet::format::common::encoding {
namespace {

// One character: one code point, or two for the few Big5 pointers that stand
// for a letter with a combining mark, and the bytes it took.
struct Decoded {
  char32_t first = 0;
  char32_t second = 0;  // 0: none
  std::size_t length = 0;
};

bool within(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
  return byte >= low && byte <= high;
}

// The standard's "index gb18030 ranges code point"; 0 for none.
char32_t gb18030_range_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  const auto& rows = tables::kGb18030Ranges;
  // The first row starts at pointer 0, so some row precedes every pointer.
  auto after = std::upper_bound(
      rows.begin(), rows.end(), pointer,
      [](std::uint32_t wanted, const tables::RangeRow& row) { return wanted < row.pointer; });
  const tables::RangeRow& row = *(after - 1);
  return row.code_point + (pointer - row.pointer);
}

std::optional<Decoded> gb18030_four_bytes(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (bytes.size() - at < 4 || !within(bytes[at + 2], 0x81, 0xFE) ||
      !within(bytes[at + 3], 0x30, 0x39)) {
    return std::nullopt;
  }
  std::uint32_t pointer = (bytes[at] - 0x81u) * 12600 + (bytes[at + 1] - 0x30u) * 1260 +
                          (bytes[at + 2] - 0x81u) * 10 + (bytes[at + 3] - 0x30u);
  char32_t code_point = gb18030_range_code_point(pointer);
  if (code_point == 0) return std::nullopt;
  return Decoded{code_point, 0, 4};
}

std::optional<Decoded> gb18030_next(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint8_t lead = bytes[at];
  if (lead < 0x80) return Decoded{lead, 0, 1};
  if (lead == 0x80) return Decoded{0x20AC, 0, 1};
  if (lead == 0xFF || bytes.size() - at < 2) return std::nullopt;
  std::uint8_t trail = bytes[at + 1];
  if (within(trail, 0x30, 0x39)) return gb18030_four_bytes(bytes, at);
  if (!within(trail, 0x40, 0x7E) && !within(trail, 0x80, 0xFE)) return std::nullopt;
  std::size_t pointer = (lead - 0x81u) * 190 + (trail - (trail < 0x7F ? 0x40u : 0x41u));
  return Decoded{tables::kGb18030[pointer], 0, 2};
}

// The four Big5 pointers that the standard decodes to two code points.
constexpr struct {
  std::size_t pointer;
  char32_t first;
  char32_t second;
} kBig5Pairs[] = {
    {1133, 0x00CA, 0x0304}, {1135, 0x00CA, 0x030C}, {1164, 0x00EA, 0x0304}, {1166, 0x00EA, 0x030C}};

std::optional<Decoded> big5_next(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint8_t lead = bytes[at];
  if (lead < 0x80) return Decoded{lead, 0, 1};
  if (lead == 0x80 || lead == 0xFF || bytes.size() - at < 2) return std::nullopt;
  std::uint8_t trail = bytes[at + 1];
  if (!within(trail, 0x40, 0x7E) && !within(trail, 0xA1, 0xFE)) return std::nullopt;
  std::size_t pointer = (lead - 0x81u) * 157 + (trail - (trail < 0x7F ? 0x40u : 0x62u));
  for (const auto& pair : kBig5Pairs) {
    if (pair.pointer == pointer) return Decoded{pair.first, pair.second, 2};
  }
  bool plane_two = (tables::kBig5PlaneTwo[pointer / 8] >> pointer % 8 & 1) != 0;
  char32_t code_point = tables::kBig5Low[pointer] | (plane_two ? 0x20000u : 0u);
  if (code_point == 0) return std::nullopt;
  return Decoded{code_point, 0, 2};
}

}  // namespace

Result<std::string> decode_legacy(TextEncoding encoding, std::span<const std::uint8_t> bytes,
                                  std::string_view what, std::string_view label) {
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t bound, encoding.max_decoded_len(bytes.size()));
  std::string out;
  VORLANE_TRY(limits::try_reserve_text(out, bound, what));
  auto next = encoding.value == TextEncoding::Value::Big5 ? big5_next : gb18030_next;
  for (std::size_t at = 0; at < bytes.size();) {
    std::optional<Decoded> decoded = next(bytes, at);
    if (!decoded) return error::fail(Error::invalid_text(what, label));
    vorlane_model::text::append_utf8(out, decoded->first);
    if (decoded->second != 0) vorlane_model::text::append_utf8(out, decoded->second);
    at += decoded->length;
  }
  return out;
}

}  // namespace quillet::format::common::encoding
