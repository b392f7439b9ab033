#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane_model::encoding {

// Standard Base64 of RFC 4648 ("A-Z a-z 0-9 + /"), always padded with "=" to
// a multiple of four characters; the empty input gives the empty text.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// Decodes only the canonical padded form: refuses a length that is not a
// multiple of four, missing or surplus "=", anything after a pad, a final
// group of one data character, non-zero bits beyond the last whole byte,
// white space, the URL-safe letters "-" and "_", and every other character.
// None when the text is not such Base64; the caller names its own error.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace vorlane_model::encoding
