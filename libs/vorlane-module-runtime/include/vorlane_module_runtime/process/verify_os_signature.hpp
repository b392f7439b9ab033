#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"

namespace vorlane_module_runtime::process {

// Linux has no code signing of executables, so the step checks what the
// signed manifest says of the entrypoint instead: the file under `root`,
// opened without following a final link, must be a regular file listed in
// the manifest's `files` under the `entrypoint` path, marked executable, with
// the listed size and SHA-256. The token is checked before every 64 KiB read.
// Fails with `cancelled`, worker_entrypoint_invalid "Entrypoint не совпадает с
// манифестом", or the I/O conversion of opening or reading the file.
[[nodiscard]] vorlane_model::error::Result<void> verify_os_signature(
    const std::filesystem::path& root,
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
    const vorlane_model::import::CancelToken& cancel);

}  // namespace vorlane_module_runtime::process
