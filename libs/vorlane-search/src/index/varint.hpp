#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorlane_search::index::detail {

// Unsigned LEB128: seven bits a byte, low bits first, the top bit set on
// every byte but the last. The stored lists and kept matches use it.
inline void put_varint(std::vector<std::byte>& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::byte>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::byte>(value));
}

// False on a varint that runs past the data or beyond 64 bits. Most values
// stored (gaps, frequencies, growths of a size) take one byte.
[[gnu::always_inline]] inline bool get_varint(std::span<const std::byte> data, std::size_t& at,
                                              std::uint64_t& value) {
  if (at < data.size() && (std::to_integer<unsigned>(data[at]) & 0x80) == 0) {
    value = std::to_integer<std::uint64_t>(data[at++]);
    return true;
  }
  value = 0;
  for (unsigned shift = 0; shift < 64 && at < data.size(); shift += 7) {
    const auto byte = std::to_integer<std::uint64_t>(data[at++]);
    value |= (byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace vorlane_search::index::detail
