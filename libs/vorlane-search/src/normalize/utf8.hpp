#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlane_search::detail {

// The code points of UTF-8 text, ill-formed bytes as U+FFFD, and back.
std::vector<char32_t> decode_utf8(std::string_view text);
std::string encode_utf8(const std::vector<char32_t>& code_points);

}  // namespace vorlane_search::detail
