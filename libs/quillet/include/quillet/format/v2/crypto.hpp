#pragma once

#include <cstdint>
#include <span>

namespace quillet::format::v2::crypto {

// Undoes the scrambling of an engine-2 key index block in place. `checksum`
// is the block's stored checksum field (bytes 4 to 7), which seeds the key;
// `payload` is everything after the first 8 bytes.
void decrypt_keyword_index_block(std::span<const std::uint8_t, 4> checksum,
                                 std::span<std::uint8_t> payload);

}  // namespace quillet::format::v2::crypto
