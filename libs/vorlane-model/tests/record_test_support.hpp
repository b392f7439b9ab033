#pragma once

#include <string>
#include <string_view>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_model::testing {

using vorlane_testing::expect_verdict;
using vorlane_testing::kNotJson;
using vorlane_testing::kReads;

// One row of a reader table: the text and the error text it is refused with
// (kReads when it reads), so that a row cannot pass for the wrong reason.
struct ReadCase {
  std::string text;
  std::string_view error;
};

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
