#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::core_update_runtime {

// The whole content of a file of at most `limit` bytes; the one read of
// every file the Core update takes in. Nothing is reserved up front.
//   the I/O conversion (file_not_found, permission_denied, disk_full, io_error)
//   core_file_oversize "Файл Core превышает разрешённый размер" past the limit
[[nodiscard]] vorlane_model::error::Result<std::string> bounded(const std::filesystem::path& path,
                                                                std::size_t limit);

// The error of a file or download above its limit.
[[nodiscard]] vorlane_model::error::AppError oversize_error();

}  // namespace vorlane_desktop::core_update_runtime
