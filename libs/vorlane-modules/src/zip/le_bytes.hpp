#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlane_modules::zip {

// Little-endian fields of ZIP records. Readers take the record's bytes and
// the field's offset; the caller has checked the record is long enough.
[[nodiscard]] inline std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

[[nodiscard]] inline std::uint32_t le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) |
         (static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16);
}

[[nodiscard]] inline std::uint64_t le64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(le32(bytes, at)) |
         (static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32);
}

inline void put_le(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline void put16(std::string& out, std::uint64_t value) {
  put_le(out, value, 2);
}
inline void put32(std::string& out, std::uint64_t value) {
  put_le(out, value, 4);
}
inline void put64(std::string& out, std::uint64_t value) {
  put_le(out, value, 8);
}

}  // namespace vorlane_modules::zip
