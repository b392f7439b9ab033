/*
 * Reads a Core file into memory up to a size limit set by the caller, and supplies the error for
 * an oversized one.
 */
#include "vorlane_desktop/core_update_runtime/bounded.hpp"

#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_desktop::core_update_runtime {

vorlane_model::error::AppError oversize_error() {
  return {"core_file_oversize", "Файл Core превышает разрешённый размер"};
}

vorlane_model::error::Result<std::string> bounded(const std::filesystem::path& path,
                                                  std::size_t limit) {
  return vorlane_model::fs::read_bounded(path, limit, oversize_error());
}

}  // namespace vorlane_desktop::core_update_runtime
