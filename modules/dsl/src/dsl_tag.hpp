#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane_dsl {

// One "[name params]" or "[/name]" of a card.
struct DslTag {
  std::string name;
  bool closing = false;
  std::string params;   // the raw text after the name, trimmed
  std::size_t end = 0;  // just past the closing bracket
};

// The tag that opens at `open` (a "["), its end found past quoted parameter
// values and their escapes; none when the line holds no "]" for it.
[[nodiscard]] std::optional<DslTag> read_tag(std::string_view text, std::size_t open);

// The value of `key=...` in a tag's parameters: a quoted value with "\\" and
// "\"" read, or a bare word.
[[nodiscard]] std::optional<std::string> tag_parameter(std::string_view params,
                                                       std::string_view key);

// Backslash escapes read: "\x" is x.
[[nodiscard]] std::string unescaped(std::string_view text);

// Where "[/name]" starts at or after `from`, or npos.
[[nodiscard]] std::size_t find_closing(std::string_view text, std::size_t from,
                                       std::string_view name);

}  // namespace vorlane_dsl
