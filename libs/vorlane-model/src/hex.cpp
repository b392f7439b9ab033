/*
 * Writes bytes as lowercase hex and checks that a text is lowercase hex of an exact length.
 */
#include "vorlane_model/encoding/hex.hpp"

namespace vorlane_model::encoding {

std::string to_hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    // The high half goes first, so 0x3f gives "3f".
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
  return out;
}

// digits counts characters, not bytes; uppercase A to F is refused.
bool is_hex_lower(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace vorlane_model::encoding
