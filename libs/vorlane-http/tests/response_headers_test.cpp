/*
 * Checks how raw header lines become fields: which lines count, how values are trimmed and how
 * names are looked up.
 */
#include "vorlane_http/response_headers.hpp"

#include <gtest/gtest.h>

namespace vorlane_http {
namespace {

TEST(ResponseHeadersTest, NamesCompareWithoutCaseAndTheFirstValueWins) {
  ResponseHeaders headers;
  headers.add_line("HTTP/1.1 200 OK\r\n");
  headers.add_line("Content-Length:  42 \r\n");
  headers.add_line("location: /next\r\n");
  headers.add_line("LOCATION: /later\r\n");
  headers.add_line("Content-Disposition:\tattachment; filename=\"a:b.zip\"\r\n");
  headers.add_line("no colon here\r\n");

  EXPECT_EQ(headers.get("content-length"), "42");
  EXPECT_EQ(headers.get("Location"), "/next");
  EXPECT_EQ(headers.get("content-DISPOSITION"), "attachment; filename=\"a:b.zip\"");
  EXPECT_EQ(headers.get("Content-Type"), std::nullopt);
  // Both location lines are kept although `get` returns the first; the status line and the line
  // without a colon are dropped.
  EXPECT_EQ(headers.fields().size(), 4u);
}

}  // namespace
}  // namespace vorlane_http
