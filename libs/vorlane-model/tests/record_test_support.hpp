#pragma once

#include <string>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::testing {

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

// One row of a reader table: the text and the error text it is refused with
// (kReads when it reads), so that a row cannot pass for the wrong reason.
struct ReadCase {
  std::string text;
  std::string_view error;
};

// Checks one row's verdict on a reading result (any JSON result).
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

template <class T>
void expect_reads(std::initializer_list<ReadCase> cases) {
  for (const auto& c : cases) expect_verdict(json::from_text<T>(c.text), c.error, c.text);
}

// Reads `text` and writes the record again as compact text.
template <class T>
std::string reread(std::string_view text) {
  auto value = json::from_text<T>(text);
  if (!value) return "error: " + value.error().message;
  return json::to_compact(*value);
}

// `text` with the first occurrence of `from`, which must be there, replaced
// by `to`: one row of a reader table made from a sample text.
inline std::string replaced_once(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

}  // namespace vorlane_model::testing
