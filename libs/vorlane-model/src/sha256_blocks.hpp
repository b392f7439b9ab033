#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlane_model::crypto::detail {

// The processor's SHA extensions (with SSSE3 and SSE4.1, which the rounds
// use around them), found once by CPUID; false off x86-64.
[[nodiscard]] bool has_sha_extensions();

// Runs `blocks` 64-byte blocks through the SHA-256 compression function with
// the SHA extensions. Only when `has_sha_extensions()`.
void sha256_blocks(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);

}  // namespace vorlane_model::crypto::detail
