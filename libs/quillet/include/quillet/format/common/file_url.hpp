#pragma once

#include <string>

#include "quillet/error/error.hpp"

namespace quillet::format::common::file_url {

// The path to open for `path`: a "file://" URL with an empty or "localhost"
// host becomes its percent-decoded path; anything else is returned as it is.
// A URL naming another host is refused, since the reader reads local files
// only.
[[nodiscard]] Result<std::string> resolve(const std::string& path);

}  // namespace quillet::format::common::file_url
