#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorlane_model::encoding {

// Two lower-case hexadecimal digits per byte, the form every stored checksum
// and resource id uses.
[[nodiscard]] std::string to_hex_lower(std::span<const std::uint8_t> bytes);

// True for exactly `digits` characters, each 0-9 or a-f (upper case refused,
// since stored checksums are compared byte for byte).
[[nodiscard]] bool is_hex_lower(std::string_view text, std::size_t digits);

}  // namespace vorlane_model::encoding
