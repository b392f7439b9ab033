#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "quillet/error/error.hpp"

namespace quillet::format {

// Big-endian fields read one after another from a buffer; a field that runs
// past the end is Truncated with what is left.
struct ByteReader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;

  [[nodiscard]] std::size_t left() const { return bytes.size() - pos; }

  [[nodiscard]] Result<std::uint64_t> big_endian(std::size_t width, std::string_view what) {
    if (left() < width) return error::fail(Error::truncated(what, width, left()));
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value << 8 | bytes[pos + i];
    pos += width;
    return value;
  }

  [[nodiscard]] Result<std::span<const std::uint8_t>> take(std::uint64_t length,
                                                           std::string_view what) {
    if (left() < length) return error::fail(Error::truncated(what, length, left()));
    auto piece = bytes.subspan(pos, static_cast<std::size_t>(length));
    pos += static_cast<std::size_t>(length);
    return piece;
  }
};

inline Result<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b, std::string_view text) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return error::fail(Error::malformed(text));
  return sum;
}

inline Result<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b, std::string_view text) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return error::fail(Error::malformed(text));
  return product;
}

}  // namespace quillet::format
