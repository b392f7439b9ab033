// Decoding of stored posting-list chunks: what the build writes reads back,
// and damaged chunks are refused before anything past them is trusted.
#include "index/posting_lists.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "stored_bytes.hpp"

namespace vorlane_search::index::detail {
namespace {

using testing::bytes;

TEST(PostingChunks, DecodeGapsFrequenciesAndSizes) {
  // Documents 10 and 15: frequency 8 and size 300 (a two-byte varint), then
  // frequency 3 and size 2.
  const auto data = bytes({0x00, 0x08, 0xac, 0x02, 0x05, 0x03, 0x02});
  std::vector<ListPosting> out;
  ASSERT_TRUE(decode_posting_chunk(10, 2, data, out).has_value());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].document, 10);
  EXPECT_EQ(out[0].frequency, 8.0);
  EXPECT_EQ(out[0].length, 300u);
  EXPECT_EQ(out[1].document, 15);
  EXPECT_EQ(out[1].frequency, 3.0);
  EXPECT_EQ(out[1].length, 2u);
}

TEST(PostingChunks, DamagedChunksAreRefused) {
  struct Case {
    const char* what;
    std::int64_t count;
    std::vector<std::byte> data;
  };
  const std::vector<std::byte> overlong = testing::overlong_varint();
  // Two gaps of 2^62 each, so that their sum runs past the largest id.
  std::vector<std::byte> past_the_largest_id;
  for (int posting = 0; posting < 2; ++posting) {
    past_the_largest_id.insert(past_the_largest_id.end(), 8, std::byte{0x80});
    for (unsigned b : {0x40u, 0x01u, 0x01u})
      past_the_largest_id.push_back(static_cast<std::byte>(b));
  }
  const std::vector<Case> cases = {
      {"no postings", 0, {}},
      {"more postings than a chunk holds", 1025, bytes({0, 1, 1})},
      {"a byte after the last posting", 1, bytes({0, 1, 1, 7})},
      {"a truncated varint", 1, bytes({0, 1, 0x81})},
      {"fewer postings than declared", 2, bytes({0, 1, 1})},
      {"more bytes than the count allows", 1, std::vector<std::byte>(26, std::byte{0})},
      {"a varint beyond 64 bits", 1, overlong},
      {"a size beyond 32 bits", 1, bytes({0, 1, 0x80, 0x80, 0x80, 0x80, 0x10})},
      {"documents past the largest id", 2, past_the_largest_id},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ListPosting> out;
    auto decoded = decode_posting_chunk(1, c.count, c.data, out);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().code, "database_error");
  }
}

}  // namespace
}  // namespace vorlane_search::index::detail
