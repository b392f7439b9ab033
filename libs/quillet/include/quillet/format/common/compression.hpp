#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "quillet/error/error.hpp"
#include "quillet/limits/allocation.hpp"
#include "quillet/types/open_options.hpp"

namespace quillet::format::common::compression {

// Decodes one stored block: a little-endian type word (0 stored, 1 LZO,
// 2 zlib), a big-endian Adler-32 of the decoded bytes, then the payload.
// The result is exactly `expected_size` bytes. The checksum is computed only
// when `verify_checksums` is set.
[[nodiscard]] Result<limits::Bytes> decode_block(std::string_view what,
                                                 std::span<const std::uint8_t> stored,
                                                 std::uint64_t expected_size,
                                                 const types::Limits& limits,
                                                 bool verify_checksums);

[[nodiscard]] Result<limits::Bytes> decode_uncompressed_block(std::string_view what,
                                                              std::span<const std::uint8_t> payload,
                                                              std::uint64_t expected_size);

// Inflates one complete zlib stream straight into a buffer of the declared
// size; a stream that would produce more, stops short or leaves input over
// is Malformed.
[[nodiscard]] Result<limits::Bytes> decode_zlib_block(std::string_view what,
                                                      std::span<const std::uint8_t> payload,
                                                      std::uint64_t expected_size,
                                                      bool verify_checksums);

}  // namespace quillet::format::common::compression
