/*
 * Runs a link download for a session and publishes its progress there while it lasts. Each report
 * overwrites session.download_progress under its mutex, so a reader sees the latest one only, or
 * none when no download runs.
 */
#include "vorlane_desktop/module_service/source_download.hpp"

#include <mutex>

namespace vorlane_desktop::module_service {

namespace {

// Empties the slot when the download ends, however it ends.
class ProgressSlot {
 public:
  explicit ProgressSlot(UiSession& session) : session_(session) {}
  // A copy's destructor would empty the slot while the download is still running.
  ProgressSlot(const ProgressSlot&) = delete;
  ProgressSlot& operator=(const ProgressSlot&) = delete;
  ~ProgressSlot() { put(std::nullopt); }

  void put(std::optional<import_sources::DownloadProgress> progress) {
    std::lock_guard lock(session_.download_progress_mutex);
    session_.download_progress = std::move(progress);
  }

 private:
  UiSession& session_;
};

}  // namespace

vorlane_model::error::Result<std::filesystem::path> download_for_session(
    UiSession& session, const vorlane_model::url::Url& link, const std::filesystem::path& workspace,
    const import_sources::DownloadOptions& options) {
  // Declared before the sink, which refers to it, and alive until download_link has returned or
  // thrown.
  ProgressSlot slot(session);
  const import_sources::ProgressSink sink = [&slot](const import_sources::DownloadProgress& now) {
    slot.put(now);
  };
  return import_sources::download_link(link, workspace, sink, session.closed, session.cancel,
                                       options);
}

}  // namespace vorlane_desktop::module_service
