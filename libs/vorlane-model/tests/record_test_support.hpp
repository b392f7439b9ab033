#pragma once

#include <string>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::testing {

// One row of a reader table: the text and whether the reader accepts it.
struct ReadCase {
  std::string text;
  bool accepted;
};

template <class T>
void expect_reads(std::initializer_list<ReadCase> cases) {
  for (const auto& c : cases) {
    auto result = json::from_text<T>(c.text);
    EXPECT_EQ(result.has_value(), c.accepted)
        << c.text << (result ? std::string() : " -> " + result.error().message);
  }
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
