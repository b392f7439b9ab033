#pragma once

#include <algorithm>
#include <string_view>

namespace vorlane_http::detail {

// Header names compare without case, in ASCII only (they are tokens).
inline bool same_ascii_name(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace vorlane_http::detail
