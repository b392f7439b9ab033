#pragma once

#include <string_view>

#include "vorlane_model/fs/file_name_rule.hpp"

namespace vorlane_desktop::import_sources {

// The one rule for outside names that become a file name in a staging or
// export folder.
using vorlane_model::fs::legal_file_name;

// Whether an archive entry name is acceptable: with every backslash read as
// a slash and trailing slashes ignored, not empty and every part between
// slashes a legal file name (so no leading or doubled slash, no "." or "..").
[[nodiscard]] bool legal_zip_name(std::string_view name);

}  // namespace vorlane_desktop::import_sources
