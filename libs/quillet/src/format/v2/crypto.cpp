#include "quillet/format/v2/crypto.hpp"

#include <array>

#include "quillet/format/common/crypto.hpp"

namespace quillet::format::v2::crypto {
namespace {

// The key is the digest of the block's checksum field followed by the
// number 0x3695 as a little-endian 32-bit word, as the files in circulation
// are written.
std::array<std::uint8_t, 16> scramble_key(std::span<const std::uint8_t, 4> checksum) {
  const std::uint8_t message[8] = {checksum[0], checksum[1], checksum[2], checksum[3],
                                   0x95,        0x36,        0x00,        0x00};
  return common::crypto::ripemd128(message);
}

std::uint8_t swap_halves(std::uint8_t c) {
  return static_cast<std::uint8_t>(c >> 4 | c << 4);
}

}  // namespace

void decrypt_keyword_index_block(std::span<const std::uint8_t, 4> checksum,
                                 std::span<std::uint8_t> payload) {
  auto key = scramble_key(checksum);
  // Each byte is chained to the previous stored (still scrambled) byte.
  std::uint8_t previous = 0x36;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    std::uint8_t stored = payload[i];
    payload[i] =
        static_cast<std::uint8_t>(swap_halves(stored) ^ previous ^ (i & 0xff) ^ key[i % 16]);
    previous = stored;
  }
}

}  // namespace quillet::format::v2::crypto
