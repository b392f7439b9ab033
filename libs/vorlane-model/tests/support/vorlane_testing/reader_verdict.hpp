#pragma once

#include <gtest/gtest.h>

#include <string_view>

namespace vorlane_testing {

// A reader table's verdict for a text that reads.
inline constexpr std::string_view kReads = "";
// For a text that is not JSON at all: the parser's own message begins so.
inline constexpr std::string_view kNotJson = "[json.exception.parse_error";

// Whether a refusal carries the expected text: exactly, or for kNotJson by
// its beginning (the rest is the JSON library's wording).
inline bool refused_with(std::string_view message, std::string_view expected) {
  if (expected == kNotJson) return message.starts_with(expected);
  return message == expected;
}

// Checks one row of a reader table on a JSON reading result: it reads, or it
// is refused with exactly the row's error text, so that a row cannot pass
// for the wrong reason.
template <class Result>
void expect_verdict(const Result& result, std::string_view error, std::string_view text) {
  SCOPED_TRACE(text);
  if (error == kReads) {
    EXPECT_TRUE(result) << result.error().message;
    return;
  }
  ASSERT_FALSE(result);
  EXPECT_PRED2(refused_with, result.error().message, error);
}

// The same for a result whose error is an AppError: its code, and its
// message where one is given.
template <class Result>
void expect_refusal(const Result& result, std::string_view code, std::string_view message,
                    std::string_view text) {
  SCOPED_TRACE(text);
  if (code.empty()) {
    EXPECT_TRUE(result) << result.error().text();
    return;
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, code);
  if (!message.empty()) {
    EXPECT_EQ(result.error().message, message);
  }
}

}  // namespace vorlane_testing
