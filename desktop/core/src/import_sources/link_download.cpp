#include "vorlane_desktop/import_sources/link_download.hpp"

namespace vorlane_desktop::import_sources {

vorlane_model::error::Result<std::filesystem::path> download_link(
    const vorlane_model::url::Url& link, const std::filesystem::path& workspace,
    const ProgressSink& progress, const std::atomic<bool>& closed,
    const vorlane_model::import::CancelToken& stop, const DownloadOptions& options) {
  (void)link, (void)workspace, (void)progress, (void)closed, (void)stop, (void)options;
  return std::unexpected(
      vorlane_model::error::AppError("download_failed", "Не удалось скачать словарь"));
}

}  // namespace vorlane_desktop::import_sources
