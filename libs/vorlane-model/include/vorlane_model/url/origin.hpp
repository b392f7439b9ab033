#pragma once

#include <optional>
#include <string>

#include "vorlane_model/url/url.hpp"

namespace vorlane_model::url {

// The ASCII serialisation of a tuple origin: "scheme://host", with ":port"
// only when the port is not the scheme's default. Nothing for URLs without a
// host, whose origin is opaque and equals no other.
[[nodiscard]] std::optional<std::string> serialized_origin(const Url& url);

}  // namespace vorlane_model::url
