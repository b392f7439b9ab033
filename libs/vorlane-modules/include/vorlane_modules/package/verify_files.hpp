#pragma once

#include <span>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/module_file.hpp"
#include "vorlane_modules/zip/zip_reader.hpp"

namespace vorlane_modules::package {

// Proves that the archive holds exactly "module.json", "module.sig" and the
// listed files, each a plain file without extra fields, and that every
// payload entry has the listed executable flag, size and SHA-256 (its
// content is read and hashed, never held).
[[nodiscard]] vorlane_model::error::Result<void> verify_files(
    const zip::ZipReader& archive,
    std::span<const vorlane_module_contracts::manifest::ModuleFile> files);

}  // namespace vorlane_modules::package
