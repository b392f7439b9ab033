#pragma once

#include <filesystem>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_modules/package/write_signed_package.hpp"

namespace vorlane_sign {

// Every file under `folder` as the payload entry "payload/<relative path>",
// in byte order of the entry names; a file is executable when any of its
// execute bits is set. Links and special files are refused
// (sign_payload_invalid), as packages cannot carry them.
[[nodiscard]] vorlane_model::error::Result<std::vector<vorlane_modules::package::PayloadSource>>
list_payload(const std::filesystem::path& folder);

}  // namespace vorlane_sign
