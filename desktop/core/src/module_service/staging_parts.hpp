#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_desktop/import_sources/download_progress.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/source_fingerprint.hpp"
#include "vorlane_model/import/source_selection.hpp"

// The staging steps the preparation drives but does not own: the MDX copy,
// the link download and the clipboard. One place calls each, so the
// preparation reads the same whichever way they are built.
namespace vorlane_desktop::module_service::detail {

struct StagedMdx {
  vorlane_model::import::SourceSelection selection;
  std::vector<vorlane_model::import::SourceFingerprint> fingerprints;
};

// An MDX with its companions copied into `workspace` and fingerprinted;
// `main` is the re-packed archive when `archive_names` is given.
[[nodiscard]] vorlane_model::error::Result<StagedMdx> stage_mdx(
    const std::filesystem::path& main, const std::vector<std::filesystem::path>& attachments,
    const std::optional<std::vector<std::string>>& archive_names,
    const std::filesystem::path& workspace, const std::atomic<bool>& closed);

// What the clipboard holds: local paths, or one link.
struct ClipboardSource {
  std::vector<std::filesystem::path> files;
  std::optional<std::string> link;  // the parsed link's text
};

[[nodiscard]] vorlane_model::error::Result<ClipboardSource> read_clipboard(
    app::Framework& framework);
// The candidate's input as offered to the panel.
[[nodiscard]] ClipboardSource clipboard_source(const import_sources::ClipboardInput& input);

// The link downloaded into `workspace`; `progress` hears every piece.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> download_link(
    const std::string& link, const std::filesystem::path& workspace,
    const std::function<void(const import_sources::DownloadProgress&)>& progress,
    const std::atomic<bool>& closed);

}  // namespace vorlane_desktop::module_service::detail
