#include "staging_parts.hpp"

#include "vorlane_desktop/module_service/host_errors.hpp"

namespace vorlane_desktop::module_service::detail {

namespace {

// Until the MDX copy, the clipboard and the download are part of this
// build, a panel that needs one learns so by this code.
vorlane_model::error::AppError unavailable() {
  return bad("source_staging_unavailable");
}

}  // namespace

vorlane_model::error::Result<StagedMdx> stage_mdx(const std::filesystem::path&,
                                                  const std::vector<std::filesystem::path>&,
                                                  const std::optional<std::vector<std::string>>&,
                                                  const std::filesystem::path&,
                                                  const std::atomic<bool>&) {
  return std::unexpected(unavailable());
}

vorlane_model::error::Result<ClipboardSource> read_clipboard(app::Framework&) {
  return std::unexpected(unavailable());
}

ClipboardSource clipboard_source(const import_sources::ClipboardInput&) {
  return {};
}

vorlane_model::error::Result<std::filesystem::path> download_link(
    const std::string&, const std::filesystem::path&,
    const std::function<void(const import_sources::DownloadProgress&)>&, const std::atomic<bool>&) {
  return std::unexpected(unavailable());
}

}  // namespace vorlane_desktop::module_service::detail
