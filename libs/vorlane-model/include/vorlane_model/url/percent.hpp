#pragma once

#include <string>
#include <string_view>

namespace vorlane_model::url {

// The byte sets of the WHATWG URL standard whose members are percent-encoded
// in the part of a URL they name. Every set also holds every byte outside
// printable ASCII.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

[[nodiscard]] bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `bytes`, each byte of the set written as "%XX" (upper-case hex).
void percent_encode(std::string& out, std::string_view bytes, EncodeSet set);

// "%XX" with two hex digits becomes that byte; every other byte, a lone "%"
// included, stays as it is. The result may be any bytes, not only UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace vorlane_model::url
