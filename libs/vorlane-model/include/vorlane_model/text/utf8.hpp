#pragma once

#include <string_view>

namespace vorlane_model::text {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogate
// code points (U+D800..U+DFFF), nothing above U+10FFFF, no cut-off sequence.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

}  // namespace vorlane_model::text
