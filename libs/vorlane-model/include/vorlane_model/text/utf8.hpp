#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlane_model::text {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogate
// code points (U+D800..U+DFFF), nothing above U+10FFFF, no cut-off sequence.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The code point at `pos`, advancing `pos` past it; ill-formed input reads
// as U+FFFD, one byte at a time.
[[nodiscard]] char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends `c`, a Unicode scalar value, in UTF-8.
void append_utf8(std::string& out, char32_t c);

// `bytes` with each ill-formed sequence (its maximal part, as next_code_point
// steps) replaced by U+FFFD; well-formed text comes back unchanged.
[[nodiscard]] std::string to_well_formed_utf8(std::string_view bytes);

}  // namespace vorlane_model::text
