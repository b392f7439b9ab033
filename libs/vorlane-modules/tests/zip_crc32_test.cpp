#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <random>
#include <vector>

#include "vorlane_modules/zip/crc32.hpp"

namespace vorlane_modules::zip {
namespace {

std::uint32_t zlib_value(std::uint32_t crc, std::span<const std::byte> bytes) {
  return static_cast<std::uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Check values of the ZIP CRC-32 (as `crc32` of Python's zlib computes them).
TEST(ZipCrc32, KnownValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(update_crc32(0, std::as_bytes(std::span(digits))), 0xCBF43926u);
  const std::vector<std::byte> zeros(1 << 20, std::byte{0});
  EXPECT_EQ(update_crc32(0, zeros), 0xA738EA1Cu);
  EXPECT_EQ(update_crc32(0, {}), 0u);
}

// Every length around the 16- and 64-byte blocks, at every alignment, from
// any running value and split anywhere, gives zlib's value.
TEST(ZipCrc32, MatchesZlibForAnyLengthAlignmentAndSplit) {
  std::mt19937 random(32);
  std::vector<std::byte> bytes(70'000);
  for (auto& byte : bytes) byte = static_cast<std::byte>(random());
  const std::span<const std::byte> all(bytes);
  for (std::size_t length = 0; length <= 300; ++length) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      const auto piece = all.subspan(offset, length);
      const std::uint32_t start = random();
      const std::size_t split = length == 0 ? 0 : random() % length;
      ASSERT_EQ(update_crc32(update_crc32(start, piece.first(split)), piece.subspan(split)),
                zlib_value(start, piece))
          << "length " << length << ", offset " << offset << ", split " << split;
    }
  }
  EXPECT_EQ(update_crc32(7, all.subspan(3)), zlib_value(7, all.subspan(3)));
}

}  // namespace
}  // namespace vorlane_modules::zip
