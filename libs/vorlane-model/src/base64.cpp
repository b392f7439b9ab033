/*
 * Encodes bytes as padded base64 and decodes it strictly. Both directions work on groups of 24
 * bits, three bytes against four characters, and the decode table is built from the encoding
 * alphabet at compile time, so the two cannot drift apart. Decoding accepts only the one spelling
 * the encoder would produce.
 */
#include "vorlane_model/encoding/base64.hpp"

#include <array>

namespace vorlane_model::encoding {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies outside the sextet range 0 to 63, so it cannot be mistaken for data. "=" has no sextet
// either and maps to this.
constexpr std::uint8_t kNotData = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotData);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr auto kDecode = make_decode_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One or two bytes remain, and the missing low bits stay zero. The single byte 0x4D gives
  // sextets 19 and 16, hence "TQ==".
  std::uint32_t group = bytes[i] << 16;
  if (rest == 2) group |= bytes[i + 1] << 8;
  out.push_back(kAlphabet[(group >> 18) & 63]);
  out.push_back(kAlphabet[(group >> 12) & 63]);
  out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
  out.push_back('=');
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Empty text passes and decodes to an empty vector.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t pads = 0;
    // Padding counts only at the end of the last group. A "=" anywhere else is looked up as data
    // and fails, as in "a===" or "ab=c".
    if (last) pads = text[i + 3] != '=' ? 0 : text[i + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4 - pads; ++j) {
      const std::uint8_t sextet = kDecode[static_cast<unsigned char>(text[i + j])];
      if (sextet == kNotData) return std::nullopt;
      group |= static_cast<std::uint32_t>(sextet) << (18 - 6 * j);
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (pads == 2) {
      // Bits that belong to no output byte must be zero, so that each byte string has one
      // spelling: "TQ==" decodes to 0x4D, but "TR==" leaves 0x1000 and is refused.
      if ((group & 0xFFFF) != 0) return std::nullopt;
      break;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (pads == 1) {
      if ((group & 0xFF) != 0) return std::nullopt;
      break;
    }
    out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

}  // namespace vorlane_model::encoding
