#include "vorlane_desktop/core_update_runtime/atomic_write.hpp"

#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/flush.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

template <class Content>
vorlane_model::error::Result<void> replace_durably(const std::filesystem::path& path,
                                                   const Content& content) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty())
    return vorlane_model::error::fail("core_path_invalid", "Нет каталога receipt");
  if (!vorlane_model::fs::write_file_durable(path, content)) {
    return vorlane_model::error::fail("core_receipt_write_failed",
                                      "Не удалось сохранить журнал обновления Core");
  }
  // Once more on its own: a caller that goes on to act on the new bytes
  // (restart into another build) must know that the name is on disk.
  return vorlane_model::fs::sync_directory(folder);
}

}  // namespace

vorlane_model::error::Result<void> atomic(const std::filesystem::path& path,
                                          std::string_view bytes) {
  return replace_durably(path, bytes);
}

vorlane_model::error::Result<void> atomic(const std::filesystem::path& path,
                                          const vorlane_model::fs::FileFiller& fill) {
  return replace_durably(path, fill);
}

}  // namespace vorlane_desktop::core_update_runtime
