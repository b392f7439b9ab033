/*
 * Advances a SHA-256 state over 64-byte blocks with the processor's SHA instructions. A caller
 * asks has_sha_extensions() first; its CPUID result is worked out once and kept. sha256_blocks()
 * then repacks the eight state words into two registers, runs one_block() for each block and
 * unpacks them at the end. Padding and the initial state are the caller's part. Off x86-64 the
 * check gives false and the block function does nothing.
 */
#include "sha256_blocks.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vorlane_model::crypto::detail {

#if defined(__x86_64__)

namespace {

alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

#define VORLANE_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// The 64 rounds of one block, four at a time: each group adds its round
// constants to four message words and runs two double rounds; groups 4 to
// 15 also extend the message schedule (msg1 for the words three groups
// ahead, msg2 for the next group's).
VORLANE_SHA_TARGET void one_block(__m128i& state0, __m128i& state1, const std::uint8_t* data) {
  // SHA-256 reads its words big-endian, so this mask reverses the bytes inside each 32-bit lane:
  // memory bytes 01 02 03 04 become the word 0x01020304.
  const __m128i big_endian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i words[4];
  for (int i = 0; i < 4; ++i) {
    words[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)),
                                big_endian);
  }
#pragma GCC unroll 16
  for (int group = 0; group < 16; ++group) {
    __m128i& current = words[group & 3];
    const __m128i message = _mm_add_epi32(
        current, _mm_load_si128(reinterpret_cast<const __m128i*>(&kRound[4 * group])));
    // The instruction runs two rounds on the low two message words and returns the new ABEF, while
    // the old ABEF serves as the new CDGH. The two variables therefore swap roles here and swap
    // back in the second call, whose shuffle by 0x0E brings the upper two words down.
    state1 = _mm_sha256rnds2_epu32(state1, state0, message);
    if (group >= 3 && group < 15) {
      // The slots form a ring of four. Groups 3 to 14 each finish one slot, 48 words on top of the
      // 16 loaded; the alignr supplies the words seven places back, which straddle two slots.
      __m128i& next = words[(group + 1) & 3];
      next = _mm_sha256msg2_epu32(
          _mm_add_epi32(next, _mm_alignr_epi8(current, words[(group + 3) & 3], 4)), current);
    }
    state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(message, 0x0E));
    if (group >= 1 && group < 13) {
      __m128i& previous = words[(group + 3) & 3];
      previous = _mm_sha256msg1_epu32(previous, current);
    }
  }
}

}  // namespace

bool has_sha_extensions() {
  static const bool present = [] {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    // Each CPUID call overwrites all four registers, so the leaf 1 bits are saved before leaf 7 is
    // read.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & bit_SHA) != 0;
  }();
  return present;
}

// The rounds keep the state as the pairs ABEF and CDGH; it is turned into
// that form and back around the blocks.
VORLANE_SHA_TARGET void sha256_blocks(std::uint32_t state[8], const std::uint8_t* data,
                                      std::size_t blocks) {
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i state0 = _mm_alignr_epi8(cdab, efgh, 8);     // ABEF
  __m128i state1 = _mm_blend_epi16(efgh, cdab, 0xF0);  // CDGH
  for (; blocks > 0; --blocks, data += 64) {
    // The state from before the block is added to the result of its rounds, so a copy must be
    // kept.
    const __m128i abef = state0, cdgh = state1;
    one_block(state0, state1, data);
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }
  __m128i feba = _mm_shuffle_epi32(state0, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(state1, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

#else

bool has_sha_extensions() {
  return false;
}

void sha256_blocks(std::uint32_t*, const std::uint8_t*, std::size_t) {}

#endif

}  // namespace vorlane_model::crypto::detail
