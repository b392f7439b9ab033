#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorlane_modules::zip {

// The ZIP CRC-32 of `bytes` continued from `crc` (0 for a fresh one), the
// value zlib's crc32 gives; the writer and the reader both use it. On a
// processor with carry-less multiplication, whole 16-byte blocks of a piece
// of 64 bytes or more are folded with it, several times faster than zlib's
// table loop, so a large stored entry is not held up by its checksum; the
// rest goes through zlib. The value is zlib's either way.
[[nodiscard]] std::uint32_t update_crc32(std::uint32_t crc, std::span<const std::byte> bytes);

}  // namespace vorlane_modules::zip
