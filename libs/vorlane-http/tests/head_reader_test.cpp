/*
 * Feeds `HeadReader` raw header lines, without a network, to check when a head counts as finished,
 * which status lines it rejects and how its size cap is counted.
 */
#include "head_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vorlane_http/http_error.hpp"

namespace vorlane_http::detail {
namespace {

TEST(HeadReaderTest, AnInterimHeadGivesWayToTheFinalOne) {
  HeadReader head(1024);
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n"})
    ASSERT_TRUE(head.take(line));
  // The blank line ends the 100 head, but an interim answer must not count as the final one.
  EXPECT_FALSE(head.done());
  // The new status line drops the fields gathered before it. An empty reason phrase is accepted.
  for (const char* line : {"HTTP/2 302 \r\n", "location: /next\r\n", "\r\n"})
    ASSERT_TRUE(head.take(line));
  EXPECT_TRUE(head.done());
  EXPECT_EQ(head.status(), 302);
  EXPECT_EQ(head.headers().get("Location"), "/next");
  EXPECT_EQ(head.headers().get("X-Early"), std::nullopt);
  ASSERT_TRUE(head.take("X-Trailer: after\r\n"));
  EXPECT_EQ(head.headers().get("X-Trailer"), std::nullopt) << "trailers are not headers";
}

TEST(HeadReaderTest, StatusLinesOutsideTheFormFail) {
  // Two digits, no digits, no status at all, and a number below 100.
  for (const char* line :
       {"HTTP/1.1 20 OK\r\n", "HTTP/1.1 abc\r\n", "HTTP/1.1\r\n", "HTTP/1.1 099 Low\r\n"}) {
    SCOPED_TRACE(line);
    HeadReader head(1024);
    auto taken = head.take(line);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, codes::kTransferFailed);
  }
}

TEST(HeadReaderTest, TheCapCountsEveryByteTrailersIncluded) {
  const std::string status = "HTTP/1.1 200 OK\r\n";  // 17 bytes
  struct Case {
    std::size_t cap;
    bool passes;
  };
  // 17 + 2 + 10 = 29 bytes fit exactly; a cap of 28 fails on the last byte.
  for (const auto [cap, passes] :
       {Case{status.size() + 2 + 10, true}, Case{status.size() + 2 + 9, false}}) {
    SCOPED_TRACE(cap);
    HeadReader head(cap);
    ASSERT_TRUE(head.take(status));
    ASSERT_TRUE(head.take("\r\n"));
    const auto trailer = head.take("X-T: 1\r\n\r\n");  // 10 bytes at once
    EXPECT_EQ(trailer.has_value(), passes);
  }
}

}  // namespace
}  // namespace vorlane_http::detail
