#pragma once

#include <string>
#include <string_view>

namespace vorlane_model::text {

// Exactly the characters with the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `text` without leading and trailing White_Space.
std::string_view trim_white_space(std::string_view text);

// The pieces of `text` between runs of White_Space, joined by one blank
// (none before the first or after the last).
[[nodiscard]] std::string collapse_white_space(std::string_view text);

}  // namespace vorlane_model::text
