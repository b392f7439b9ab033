#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::module_service {

// A whole small file (a version's module.json or module.sig) through the
// file-system seam: open and metadata failures converted; a file whose size
// is over `limit`, or that grows past it while read (at most limit + 1 bytes
// are read), fails with module_manifest_invalid and the general message.
[[nodiscard]] vorlane_model::error::Result<std::string> small(const std::filesystem::path& path,
                                                              std::uint64_t limit);

}  // namespace vorlane_desktop::module_service
