/*
 * Tests decode_block on blocks made by the test writer, damaged in one place at a time. Each case
 * serializes a block, passes it with the size an index would promise, and checks either the
 * decoded bytes or the error with its numbers. Checksum verification is off unless a test asks for
 * it, so size and stream faults have to be caught without it.
 */
#include "quillet/format/common/compression.hpp"

#include <gtest/gtest.h>

#include "quillet_test_support.hpp"

namespace {

using quillet::error::Kind;
using quillet::format::common::compression::decode_block;
using quillet_test::expect_error;
using quillet_test::expect_sized_error;
using quillet_testing::BlockKind;
using quillet_testing::make_block;
using quillet_testing::serialize_block;

std::vector<std::uint8_t> stored(const quillet_testing::StoredBlock& block) {
  std::string bytes = serialize_block(block);
  return {bytes.begin(), bytes.end()};
}

auto decode(const std::vector<std::uint8_t>& bytes, std::uint64_t expected, bool verify = false,
            const quillet::types::Limits& limits = {}) {
  return decode_block("record block", bytes, expected, limits, verify);
}

TEST(BlockDecoding, RawAndZlibWithChecksumsOnAndOff) {
  const std::string text = "some article text, some article text";
  for (BlockKind kind : {BlockKind::Raw, BlockKind::Zlib}) {
    auto block = make_block(kind, text);
    auto good = decode(stored(block), text.size(), true);
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(std::string(good->begin(), good->end()), text);
    // Flipping one bit leaves the payload intact, so the block decodes when checksums are off.
    // With them on, the error gives the stored checksum first and then the computed one, which is
    // the value before the flip.
    block.checksum ^= 0x10;
    EXPECT_TRUE(decode(stored(block), text.size(), false));
    auto bad = decode(stored(block), text.size(), true);
    expect_sized_error(bad, Kind::ChecksumMismatch, "record block", block.checksum,
                       block.checksum ^ 0x10);
  }
  auto empty = decode(stored(make_block(BlockKind::Raw, "")), 0, true);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(BlockDecoding, TagsSizesAndStreamFaults) {
  const std::string text(1000, 'q');
  auto lzo = make_block(BlockKind::Raw, text);
  lzo.tag = {1, 0, 0, 0};
  expect_error(decode(stored(lzo), text.size()), Kind::Unsupported,
               "LZO compressed blocks (enable the `lzo` feature)");
  auto unknown = make_block(BlockKind::Raw, text);
  // The first byte alone would mean zlib; the last one makes the tag unknown, so all four bytes
  // have to count.
  unknown.tag = {2, 0, 0, 1};
  expect_error(decode(stored(unknown), text.size()), Kind::Malformed,
               "unknown compression tag: [2, 0, 0, 1]");
  expect_error(decode(stored(make_block(BlockKind::Raw, text)), 999), Kind::Malformed,
               "record block contains 1000 uncompressed bytes, expected 999");
  auto trailing = make_block(BlockKind::Zlib, text);
  trailing.payload += "xy";
  expect_error(decode(stored(trailing), text.size()), Kind::Malformed,
               "zlib block in record block has 2 trailing compressed bytes");
  expect_error(decode(stored(make_block(BlockKind::Zlib, text)), 1001), Kind::Malformed,
               "record block decompressed to 1000 bytes, expected 1001");
  // Here the stream yields 1000 bytes for a promised 999, so decoding fails inside zlib handling,
  // with a different message from the short case above.
  auto oversized = decode(stored(make_block(BlockKind::Zlib, text)), 999);
  ASSERT_FALSE(oversized);
  EXPECT_TRUE(
      oversized.error().text.starts_with("invalid or oversized zlib block in record block: "));
  auto corrupt = make_block(BlockKind::Zlib, text);
  // Byte 1 is part of the two-byte zlib header, whose own check then fails.
  corrupt.payload[1] = static_cast<char>(corrupt.payload[1] ^ 0xff);
  ASSERT_FALSE(decode(stored(corrupt), text.size()));
  auto cut = make_block(BlockKind::Zlib, text);
  // Six bytes are the four-byte zlib trailer and two bytes of compressed data, so the stream is
  // incomplete even when the trailer is not verified.
  cut.payload.resize(cut.payload.size() - 6);
  auto short_input = decode(stored(cut), text.size());
  ASSERT_FALSE(short_input);
  EXPECT_EQ(short_input.error().kind, Kind::Malformed);
  // A block needs eight bytes for its tag and checksum; seven are given.
  expect_sized_error(decode({0, 0, 0, 0, 0, 0, 0}, 0), Kind::Truncated, "record block", 8, 7);
}

// Writers compress an empty key index like any other, so a zlib stream of
// nothing must decode to an empty block.
TEST(BlockDecoding, ZlibStreamOfNothing) {
  for (bool verify : {false, true}) {
    auto empty = decode(stored(make_block(BlockKind::Zlib, "")), 0, verify);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());
  }
  expect_error(decode(stored(make_block(BlockKind::Zlib, "x")), 0), Kind::Malformed,
               "invalid or oversized zlib block in record block: output does not fit");
}

TEST(BlockDecoding, ZlibTrailerCheckedOnlyWithChecksums) {
  const std::string text(300, 'z');
  auto block = make_block(BlockKind::Zlib, text);
  // The last byte belongs to the Adler-32 at the end of the zlib stream. The compressed data and
  // the block's own checksum stay correct, so this trailer alone decides the result.
  block.payload.back() ^= 1;
  EXPECT_TRUE(decode(stored(block), text.size(), false));
  EXPECT_FALSE(decode(stored(block), text.size(), true));
}

TEST(BlockDecoding, LimitsBothSides) {
  const std::string text(100, 'a');
  auto bytes = stored(make_block(BlockKind::Raw, text));
  quillet::types::Limits limits;
  // Limits are inclusive and the compressed one counts the header: 8 + 100 = 108 bytes pass at 108
  // and fail at 107.
  limits.compressed_block_bytes = bytes.size();
  limits.decompressed_block_bytes = 100;
  EXPECT_TRUE(decode(bytes, 100, false, limits));
  limits.compressed_block_bytes = bytes.size() - 1;
  expect_sized_error(decode(bytes, 100, false, limits), Kind::LimitExceeded,
                     "compressed_block_bytes", bytes.size(), bytes.size() - 1);
  // Restored so that only the decompressed limit can fail next.
  limits.compressed_block_bytes = bytes.size();
  limits.decompressed_block_bytes = 99;
  expect_sized_error(decode(bytes, 100, false, limits), Kind::LimitExceeded,
                     "decompressed_block_bytes", 100, 99);
}

}  // namespace
