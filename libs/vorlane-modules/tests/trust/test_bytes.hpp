#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane_modules::trust::testing {

// Bytes written in a test as hexadecimal text (two digits per byte).
inline std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
  auto digit = [](char c) -> std::uint8_t {
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  };
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1])));
  return bytes;
}

// The signature with the group order L added to its S half: the same residue
// in a second encoding, which a verifier without the S < L rule accepts.
inline std::vector<std::uint8_t> with_s_plus_order(std::vector<std::uint8_t> signature) {
  const auto order = hex_bytes("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return signature;
}

// Canonical Base64 with the spare low bits of its last data character set:
// the same bytes to a lax decoder, refused by a strict one.
inline std::string with_trailing_bits(std::string text) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char& last = text[text.find_last_not_of('=')];
  last = kAlphabet[kAlphabet.find(last) | 0x01];
  return text;
}

}  // namespace vorlane_modules::trust::testing
