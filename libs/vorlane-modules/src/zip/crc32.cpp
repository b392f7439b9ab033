#include "vorlane_modules/zip/crc32.hpp"

#include <zlib.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vorlane_modules::zip {
namespace {

std::uint32_t zlib_crc32(std::uint32_t crc, const std::byte* bytes, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(bytes), size));
}

#if defined(__x86_64__)

// Folding by carry-less multiplication over the bit-reflected polynomial
// 0xEDB88320, after Intel's "Fast CRC Computation for Generic Polynomials
// Using PCLMULQDQ": the constants are x^(k) mod P for the fold distances
// (512 and 128 bits), the 64-bit step, and P with its Barrett quotient.
alignas(16) constexpr std::uint64_t kFold512[] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr std::uint64_t kFold128[] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr std::uint64_t kFold64[] = {0x0163cd6124, 0};
alignas(16) constexpr std::uint64_t kBarrett[] = {0x01db710641, 0x01f7011641};

#define VORLANE_CLMUL __attribute__((target("pclmul,sse4.1")))

VORLANE_CLMUL inline __m128i load(const std::byte* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

VORLANE_CLMUL inline __m128i constants(const std::uint64_t* pair) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(pair));
}

// `lane` multiplied forward by the distance `k` stands for, plus `next`.
VORLANE_CLMUL inline __m128i fold(__m128i lane, __m128i next, __m128i k) {
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The 128-bit remainder reduced to the 32-bit CRC register.
VORLANE_CLMUL std::uint32_t reduce(__m128i x, __m128i k128) {
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k128, 0x10));
  const __m128i k64 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k64, 0x00), _mm_srli_si128(x, 4));
  const __m128i barrett = constants(kBarrett);
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, quotient), 1));
}

// The CRC register (inverted, as the polynomial arithmetic wants it) after
// `size` bytes, a multiple of 16 and at least 64.
VORLANE_CLMUL std::uint32_t folded(std::uint32_t reg, const std::byte* at, std::size_t size) {
  // Four lanes in registers, so the multiplications of one step overlap.
  __m128i a = _mm_xor_si128(load(at), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i b = load(at + 16);
  __m128i c = load(at + 32);
  __m128i d = load(at + 48);
  const __m128i k512 = constants(kFold512);
  for (std::size_t done = 64; size - done >= 64; done += 64) {
    a = fold(a, load(at + done), k512);
    b = fold(b, load(at + done + 16), k512);
    c = fold(c, load(at + done + 32), k512);
    d = fold(d, load(at + done + 48), k512);
  }
  const std::size_t after_fours = size - (size - 64) % 64;
  const __m128i k128 = constants(kFold128);
  __m128i x = fold(fold(fold(a, b, k128), c, k128), d, k128);
  for (std::size_t done = after_fours; done < size; done += 16) x = fold(x, load(at + done), k128);
  return reduce(x, k128);
}

#undef VORLANE_CLMUL

// Carry-less multiplication, with SSE4.1 for the final extract, found once
// by CPUID.
bool has_clmul() {
  static const bool present = [] {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (c & bit_PCLMUL) != 0 && (c & bit_SSE4_1) != 0;
  }();
  return present;
}

#endif

}  // namespace

std::uint32_t update_crc32(std::uint32_t crc, std::span<const std::byte> bytes) {
#if defined(__x86_64__)
  if (bytes.size() >= 64 && has_clmul()) {
    const std::size_t blocks = bytes.size() & ~std::size_t{15};
    crc = ~folded(~crc, bytes.data(), blocks);
    bytes = bytes.subspan(blocks);
  }
#endif
  return zlib_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace vorlane_modules::zip
