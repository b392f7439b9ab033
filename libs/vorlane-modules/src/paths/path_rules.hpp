#pragma once

#include <string_view>

namespace vorlane_modules::paths {

// The rules one path must pass on its own: the "payload/" prefix and length,
// no character that some file system forbids, no control character, no empty
// or dot component, no trailing space or period, no leading space, and no
// Windows device name as a component's stem.
[[nodiscard]] bool is_portable_payload_path(std::string_view path);

// Whether a component's stem (its text before its first period) is a Windows
// device name, compared with ASCII letters upper-cased.
[[nodiscard]] bool is_reserved_stem(std::string_view component);

}  // namespace vorlane_modules::paths
