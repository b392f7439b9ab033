#pragma once

#include <filesystem>

#include "vorlane_desktop/import_sources/link_download.hpp"
#include "vorlane_desktop/module_service/ui_session.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::module_service {

// `import_sources::download_link` for a session's panel: its progress
// replaces the session's download-progress slot (which "source_download"
// reads), the slot is emptied when the download ends either way, and the
// session's closed flag and cancel token stop it. Blocking.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> download_for_session(
    UiSession& session, const vorlane_model::url::Url& link, const std::filesystem::path& workspace,
    const import_sources::DownloadOptions& options = {});

}  // namespace vorlane_desktop::module_service
