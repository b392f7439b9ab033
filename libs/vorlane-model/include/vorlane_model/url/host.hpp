#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlane_model::url {

// The host parser of the WHATWG URL standard. `input` is the host as written
// in the URL (still percent-encoded). For special URLs a domain is decoded,
// mapped to ASCII by UTS #46 (non-transitional, CheckBidi, CheckJoiners, no
// hyphen or DNS length checks) and read as IPv4 when its last label is a
// number; `not_special` parses an opaque host instead. Answers the
// serialised host, or nothing on failure.
[[nodiscard]] std::optional<std::string> parse_host(std::string_view input, bool not_special);

}  // namespace vorlane_model::url
