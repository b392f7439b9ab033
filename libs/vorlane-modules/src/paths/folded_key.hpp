#pragma once

#include <string>
#include <string_view>

namespace vorlane_modules::paths {

// The form under which two paths name the same file somewhere: NFC, every
// character to its full upper case, then to its full lower case, NFC again.
// Full mappings, so "ß" and "SS" meet.
[[nodiscard]] std::string folded_key(std::string_view path);

}  // namespace vorlane_modules::paths
