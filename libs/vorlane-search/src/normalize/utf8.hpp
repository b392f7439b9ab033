#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane_search::detail {

// Code points of UTF-8 text that the program produced or SQLite handed back.
// A byte that starts no valid sequence is taken as U+FFFD, so a damaged key
// can never make a loop overrun.
std::vector<char32_t> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(const std::vector<char32_t>& code_points);

}  // namespace vorlane_search::detail
