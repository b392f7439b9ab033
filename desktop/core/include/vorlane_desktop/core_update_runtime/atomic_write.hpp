#pragma once

#include <filesystem>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_desktop::core_update_runtime {

// The one write of every file of the recovery folder: `path` is replaced
// whole and durably (a temporary beside it written and flushed, renamed over
// it, the folder flushed), so a reader finds either the old bytes or the new
// ones, never a part.
//   core_path_invalid "Нет каталога receipt" for a path without a folder
//   core_receipt_write_failed "Не удалось сохранить журнал обновления Core"
//     when creating, writing, flushing or renaming fails; the cause is not
//     kept, and `path` keeps its previous bytes unless the rename was done
//   the file-system conversion when the folder's last flush fails
[[nodiscard]] vorlane_model::error::Result<void> atomic(const std::filesystem::path& path,
                                                        std::string_view bytes);
// The same for a file too large to hold, written by `fill` into the
// temporary (a cached artefact copied from its file).
[[nodiscard]] vorlane_model::error::Result<void> atomic(const std::filesystem::path& path,
                                                        const vorlane_model::fs::FileFiller& fill);

}  // namespace vorlane_desktop::core_update_runtime
