#include "quillet/format/common/crypto.hpp"

#include <cstring>

namespace quillet::format::common::crypto {
namespace {

constexpr std::uint8_t kLeftWord[64] = {0, 1,  2,  3,  4,  5,  6,  7, 8,  9, 10, 11, 12, 13, 14, 15,
                                        7, 4,  13, 1,  10, 6,  15, 3, 12, 0, 9,  5,  2,  14, 11, 8,
                                        3, 10, 14, 4,  9,  15, 8,  1, 2,  7, 0,  6,  13, 11, 5,  12,
                                        1, 9,  11, 10, 0,  8,  12, 4, 13, 3, 7,  15, 14, 5,  6,  2};
constexpr std::uint8_t kRightWord[64] = {
    5,  14, 7,  0,  9, 2,  11, 4, 13, 6,  15, 8, 1, 10, 3, 12, 6, 11, 3,  7, 0,  13,
    5,  10, 14, 15, 8, 12, 4,  9, 1,  2,  15, 5, 1, 3,  7, 14, 6, 9,  11, 8, 12, 2,
    10, 0,  4,  13, 8, 6,  4,  1, 3,  11, 15, 0, 5, 12, 2, 13, 9, 7,  10, 14};
constexpr std::uint8_t kLeftShift[64] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6, 7,  9,  8, 7,  6,  8,  13, 11, 9,
    7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6, 7,  14, 9, 13, 15, 14, 8,  13, 6,
    5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9, 14, 5,  6, 8,  6,  5,  12};
constexpr std::uint8_t kRightShift[64] = {
    8,  9,  9, 11, 13, 15, 15, 5,  7,  7,  8, 11, 14, 14, 12, 6, 9,  13, 15, 7,  12, 8,
    9,  11, 7, 7,  12, 7,  6,  15, 13, 11, 9, 7,  15, 11, 8,  6, 6,  14, 12, 13, 5,  14,
    13, 13, 7, 5,  15, 5,  8,  11, 14, 14, 6, 14, 6,  9,  12, 9, 12, 5,  15, 8};
constexpr std::uint32_t kLeftConstant[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr std::uint32_t kRightConstant[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

constexpr std::uint32_t rotl(std::uint32_t x, unsigned n) {
  return (x << n) | (x >> (32 - n));
}

// The four boolean functions; the left line uses them in order 0..3, the
// right line in order 3..0.
constexpr std::uint32_t mix(unsigned round, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  switch (round) {
    case 0:
      return x ^ y ^ z;
    case 1:
      return (x & y) | (~x & z);
    case 2:
      return (x | ~y) ^ z;
    default:
      return (x & z) | (y & ~z);
  }
}

struct Line {
  std::uint32_t a, b, c, d;
};

void step(Line& line, std::uint32_t f, std::uint32_t word, std::uint32_t constant, unsigned s) {
  std::uint32_t t = rotl(line.a + f + word + constant, s);
  line.a = line.d;
  line.d = line.c;
  line.c = line.b;
  line.b = t;
}

}  // namespace

void ripemd128_compress(Ripemd128State& state, std::span<const std::uint8_t, 64> block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = static_cast<std::uint32_t>(block[4 * i]) |
           static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(block[4 * i + 2]) << 16 |
           static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
  }
  Line left{state[0], state[1], state[2], state[3]};
  Line right = left;
  for (unsigned j = 0; j < 64; ++j) {
    unsigned round = j / 16;
    step(left, mix(round, left.b, left.c, left.d), x[kLeftWord[j]], kLeftConstant[round],
         kLeftShift[j]);
    step(right, mix(3 - round, right.b, right.c, right.d), x[kRightWord[j]], kRightConstant[round],
         kRightShift[j]);
  }
  std::uint32_t t = state[1] + left.c + right.d;
  state[1] = state[2] + left.d + right.a;
  state[2] = state[3] + left.a + right.b;
  state[3] = state[0] + left.b + right.c;
  state[0] = t;
}

std::array<std::uint8_t, 16> ripemd128(std::span<const std::uint8_t> message) {
  Ripemd128State state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  std::size_t whole = message.size() / 64 * 64;
  for (std::size_t at = 0; at < whole; at += 64) {
    ripemd128_compress(state, message.subspan(at).first<64>());
  }
  // Padding as MD4: a one bit, zeros, then the bit length little-endian.
  std::uint8_t tail[128] = {};
  std::size_t rest = message.size() - whole;
  if (rest > 0) std::memcpy(tail, message.data() + whole, rest);
  tail[rest] = 0x80;
  std::size_t tail_size = rest < 56 ? 64 : 128;
  std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[tail_size - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  for (std::size_t at = 0; at < tail_size; at += 64) {
    ripemd128_compress(state, std::span<const std::uint8_t, 64>(tail + at, 64));
  }
  std::array<std::uint8_t, 16> digest{};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<std::uint8_t>(state[i] >> (8 * k));
  }
  return digest;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes, std::uint32_t seed) {
  constexpr std::uint32_t kModulus = 65521;
  // 5552 is the most bytes whose sums cannot overflow 32 bits before folding.
  constexpr std::size_t kRun = 5552;
  std::uint32_t a = seed & 0xffff;
  std::uint32_t b = seed >> 16;
  while (!bytes.empty()) {
    std::size_t run = bytes.size() < kRun ? bytes.size() : kRun;
    for (std::size_t i = 0; i < run; ++i) {
      a += bytes[i];
      b += a;
    }
    a %= kModulus;
    b %= kModulus;
    bytes = bytes.subspan(run);
  }
  return (b << 16) | a;
}

}  // namespace quillet::format::common::crypto
