#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace quillet::writer {

// Appends `value` as `width` big-endian bytes.
void put_big_endian(std::string& out, std::uint64_t value, int width);

// Adler-32 of the bytes, as the format stores it.
[[nodiscard]] std::uint32_t adler32_of(std::string_view bytes);

// A stored block: the type word 02 00 00 00 (zlib), the big-endian Adler-32
// of the decoded bytes, then their zlib stream.
[[nodiscard]] vorlane_model::error::Result<std::string> zlib_block(std::string_view decoded,
                                                                   int level);

}  // namespace quillet::writer
