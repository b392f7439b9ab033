/*
 * Checks the digests and the key index descrambling against fixed answers and a plain
 * recomputation. The hash tests compare whole results; the descrambling tests first check how far
 * one changed byte spreads, then undo a block scrambled elsewhere and decompress it. That last
 * step ties the parts together, because the checksum that yields the key must also match the
 * decoded index.
 */
#include "quillet/format/common/crypto.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quillet/format/common/compression.hpp"
#include "quillet/format/v2/crypto.hpp"
#include "quillet/types/open_options.hpp"

namespace {

using quillet::format::common::crypto::adler32;
using quillet::format::common::crypto::ripemd128;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string hex(const std::array<std::uint8_t, 16>& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    // The high half comes first, so 0xcd becomes "cd".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Known answers from the designers' description of RIPEMD-128.
TEST(Ripemd128, KnownAnswers) {
  struct Case {
    std::string message;
    std::string digest;
  };
  const Case cases[] = {
      {"", "cdf26213a150dc3ecb610f18f6b38b46"},
      {"a", "86be7afa339d0fc7cfc785e72f578d33"},
      {"abc", "c14a12199c66e4ba84636b0f69144c77"},
      {"message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
      {"abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "a1aa0689d0fafa2ddc22e88b49133a06"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d1e959eb179c911faea4624c60c5c702"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "3f45ef194732c2dbb2c4a2c769795fa3"},
      {std::string(1000000, 'a'), "4a7f5723f954eba1216c9d8f6320431f"},
  };
  for (const Case& c : cases) {
    // The message is cut to 20 characters in failure output, as one case is a million bytes long.
    EXPECT_EQ(hex(ripemd128(bytes_of(c.message))), c.digest) << c.message.substr(0, 20);
  }
}

TEST(Adler32, KnownAnswers) {
  EXPECT_EQ(adler32(bytes_of("Wikipedia")), 0x11E60398u);
  EXPECT_EQ(adler32(bytes_of("")), 1u);
  // Long runs must fold before the sums overflow.
  std::string long_run(100000, '\xff');
  // Reduces after every byte, so neither sum can overflow. Unreduced, the second sum would pass
  // 10^12 for this input, far beyond 32 bits.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (unsigned char c : long_run) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(adler32(bytes_of(long_run)), (b << 16) | a);
  // The second argument continues from an earlier checksum, so two parts give the same result as
  // the whole word.
  EXPECT_EQ(adler32(bytes_of("pedia"), adler32(bytes_of("Wiki"))), 0x11E60398u);
}

// Each byte is undone with the scrambled byte before it. Changing input byte 10 therefore alters
// output 10 and, as its predecessor, output 11. Output 12 depends on input bytes 11 and 12, which
// are the same in both runs. Descrambling works in place, so the scrambled value has to be kept
// before it is overwritten.
TEST(KeyIndexDescrambling, ChainsOnTheScrambledPreviousByte) {
  const std::uint8_t checksum[4] = {1, 2, 3, 4};
  std::vector<std::uint8_t> stored(40);
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(i * 7 + 3);
  auto plain = stored;
  quillet::format::v2::crypto::decrypt_keyword_index_block(checksum, plain);
  auto changed = stored;
  changed[10] ^= 0x55;
  quillet::format::v2::crypto::decrypt_keyword_index_block(checksum, changed);
  int differing = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) differing += plain[i] != changed[i];
  EXPECT_EQ(differing, 2);
  EXPECT_NE(plain[10], changed[10]);
  EXPECT_NE(plain[11], changed[11]);
}

// A key index block scrambled outside this code base: the index of one key
// block ("apple" to "zebra"), compressed, its checksum 66 EB 04 7D, and the
// payload scrambled with the key RIPEMD-128(66 EB 04 7D 95 36 00 00) =
// 9e7e8f7e356023af50adc48d38b87e75, computed by a separate implementation of
// the digest checked against the designers' known answers.
TEST(KeyIndexDescrambling, UndoesTheScramblingOfOtherWriters) {
  const std::uint8_t checksum[4] = {0x66, 0xeb, 0x04, 0x7d};
  std::vector<std::uint8_t> payload = {0x0d, 0x8a, 0x46, 0xb5, 0x48, 0xe2, 0x1e, 0x0b, 0x58,
                                       0x83, 0xfc, 0x8f, 0x72, 0x39, 0xf4, 0x88, 0x0d, 0x8c,
                                       0x5c, 0x59, 0xad, 0xc9, 0xaf, 0xf3, 0xb8, 0xc8, 0x4c,
                                       0x88, 0xca, 0x90, 0xb1, 0xfd, 0xe3};
  // The last four bytes repeat the checksum above, because a zlib stream ends with the Adler-32 of
  // the same decoded data. For the first byte, 0x0d with its halves swapped is 0xd0, and 0xd0 ^
  // 0x36 ^ 0 ^ 0x9e gives 0x78.
  const std::vector<std::uint8_t> plain = {0x78, 0xda, 0x63, 0x60, 0x00, 0x03, 0x26, 0x06, 0xd6,
                                           0xc4, 0x82, 0x82, 0x9c, 0x54, 0x06, 0x06, 0xd6, 0xaa,
                                           0xd4, 0xa4, 0xa2, 0x44, 0x06, 0x28, 0x30, 0x80, 0xd2,
                                           0x52, 0x00, 0x66, 0xeb, 0x04, 0x7d};
  // Begins with an 8-byte count of 2, then the length 00 05, "apple" and a zero byte; the whole
  // entry is 40 bytes.
  const std::vector<std::uint8_t> index = {
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x05, 0x61, 0x70, 0x70, 0x6c,
      0x65, 0x00, 0x00, 0x05, 0x7a, 0x65, 0x62, 0x72, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1a};
  quillet::format::v2::crypto::decrypt_keyword_index_block(checksum, payload);
  EXPECT_EQ(payload, plain);
  // Puts back the tag and checksum, which are not scrambled, to form a full block. Decoding with
  // verification on then confirms the descrambled stream as well as the expected size.
  std::vector<std::uint8_t> block = {0x02, 0x00, 0x00, 0x00, 0x66, 0xeb, 0x04, 0x7d};
  block.insert(block.end(), payload.begin(), payload.end());
  auto decoded = quillet::format::common::compression::decode_block(
      "keyword index block", block, index.size(), quillet::types::Limits{}, true);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(std::vector<std::uint8_t>(decoded->begin(), decoded->end()), index);
}

}  // namespace
