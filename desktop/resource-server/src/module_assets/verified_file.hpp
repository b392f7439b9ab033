#pragma once

#include <atomic>
#include <optional>

#include "vorlane_desktop/module_assets/asset_source.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_desktop::module_assets {

// Opens root / file.path when its own metadata (a final link is not
// followed) shows a regular file of the declared size and its canonical path
// lies under the root; module_asset_invalid otherwise, the file errors of
// resolving the path passed on.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::fs::UniqueFd> open_listed(
    const AssetSource& source, const vorlane_module_contracts::manifest::ModuleFile& file);

// `open_listed`, then its bytes, read in 64 KiB chunks, are exactly the
// declared count with the declared SHA-256. Before every read the source's
// revoked flag and `stop` are looked at. Answers the file positioned at its
// start, or nothing.
[[nodiscard]] std::optional<vorlane_model::fs::UniqueFd> open_verified(
    const AssetSource& source, const vorlane_module_contracts::manifest::ModuleFile& file,
    const std::atomic<bool>& stop);

// The first listed file whose path equals `path` exactly.
[[nodiscard]] const vorlane_module_contracts::manifest::ModuleFile* listed_file(
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest, std::string_view path);

}  // namespace vorlane_desktop::module_assets
