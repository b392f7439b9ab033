#pragma once

#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_storage::package {

// The canonical key of a resource key as an importer or an article spells it:
// one leading backslash dropped, backslashes read as slashes, then refused
// when it starts with a slash, holds a colon or a control character
// (U+0000..U+001F, U+007F..U+009F), or has an empty, "." or ".." segment;
// else a backslash before each segment (`\img\a.png`). Refusal:
// unsafe_resource_path "Недопустимый путь ресурса".
[[nodiscard]] vorlane_model::error::Result<std::string> safe_resource_key(std::string_view key);

// The folded form of a canonical key (NFC, full lower case, NFC): keys that
// fold alike name one resource of a package.
[[nodiscard]] std::string fold_resource_key(std::string_view canonical_key);

// The MIME type for a key as delivered, from the text after its last dot (the
// whole key when it has none), ASCII letters compared without case;
// "application/octet-stream" for anything not in the table.
[[nodiscard]] std::string_view mime(std::string_view key);

}  // namespace vorlane_storage::package
