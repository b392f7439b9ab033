// Decoding of stored groups of kept matches: what the build writes reads
// back, and damaged groups are refused before anything past them is trusted.
#include "index/kept_rankings.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "stored_bytes.hpp"

namespace vorlane_search::index::detail {
namespace {

using testing::bytes;

TEST(KeptGroups, DecodeGrowthsOfTheSizeAndDistancesOfTheDocuments) {
  // A segment from document 100: document 105 of size 3, 101 of size 3,
  // then 400 of size 300 (a growth of 297 and a distance of 300, two-byte
  // varints each).
  const auto data = bytes({0x03, 0x05, 0x00, 0x01, 0xa9, 0x02, 0xac, 0x02});
  std::vector<KeptMatch> out;
  ASSERT_TRUE(decode_kept_matches(100, 3, data, out).has_value());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].document, 105);
  EXPECT_EQ(out[0].length, 3u);
  EXPECT_EQ(out[1].document, 101);
  EXPECT_EQ(out[1].length, 3u);
  EXPECT_EQ(out[2].document, 400);
  EXPECT_EQ(out[2].length, 300u);
  EXPECT_EQ(encode_kept_matches(100, out), data);
}

TEST(KeptGroups, DamagedGroupsAreRefused) {
  struct Case {
    const char* what;
    std::int64_t first_doc;
    std::int64_t count;
    std::vector<std::byte> data;
  };
  const std::vector<std::byte> overlong = testing::overlong_varint();
  constexpr auto kLargestId = std::numeric_limits<std::int64_t>::max();
  const std::vector<Case> cases = {
      {"no matches", 1, 0, {}},
      {"more matches than a group keeps", 1, 1025, bytes({1, 0})},
      {"a byte after the last match", 1, 1, bytes({1, 0, 7})},
      {"a truncated varint", 1, 1, bytes({1, 0x81})},
      {"fewer matches than declared", 1, 2, bytes({1, 0})},
      {"more bytes than the count allows", 1, 1, std::vector<std::byte>(21, std::byte{0})},
      {"a varint beyond 64 bits", 1, 1, overlong},
      {"a size beyond 32 bits", 1, 2, bytes({0xff, 0xff, 0xff, 0xff, 0x0f, 0, 1, 0})},
      {"a document past the largest id", kLargestId - 1, 1, bytes({1, 5})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<KeptMatch> out;
    auto decoded = decode_kept_matches(c.first_doc, c.count, c.data, out);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().code, "database_error");
  }
}

}  // namespace
}  // namespace vorlane_search::index::detail
