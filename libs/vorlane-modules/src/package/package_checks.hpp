#pragma once

#include <cstdint>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_modules/zip/zip_reader.hpp"

// The steps that verification of a package and extraction of a verified one
// both take, so that the second reading applies the same rules as the first.
namespace vorlane_modules::package {

// The strict ZIP reader on a second descriptor of `file` (both share one
// file offset), refusing an archive whose distinct names are fewer than the
// end record's `entries`:
//   module_archive_invalid "Повреждён или не поддерживается архив модуля"
//   module_path_collision  "ZIP содержит повторяющиеся записи"
[[nodiscard]] vorlane_model::error::Result<zip::ZipReader> open_package_reader(
    int file, std::uint16_t entries);

// What a signed manifest must meet once parsed: the compatibility check
// against this Core, then validate_manifest.
[[nodiscard]] vorlane_model::error::Result<void> check_trusted_manifest(
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities);

}  // namespace vorlane_modules::package
