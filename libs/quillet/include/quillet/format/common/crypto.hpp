#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quillet::format::common::crypto {

using Ripemd128State = std::array<std::uint32_t, 4>;

// One application of the RIPEMD-128 compression function to a 64-byte block.
void ripemd128_compress(Ripemd128State& state, std::span<const std::uint8_t, 64> block);

// The RIPEMD-128 digest of `message` (the standard 128-bit RIPEMD).
[[nodiscard]] std::array<std::uint8_t, 16> ripemd128(std::span<const std::uint8_t> message);

// Adler-32 (RFC 1950); the checksum of nothing is 1. `seed` continues an
// earlier checksum.
[[nodiscard]] std::uint32_t adler32(std::span<const std::uint8_t> bytes, std::uint32_t seed = 1);

}  // namespace quillet::format::common::crypto
