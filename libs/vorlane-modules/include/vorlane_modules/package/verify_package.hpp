#pragma once

#include <filesystem>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_modules/trust/trust_store.hpp"

namespace vorlane_modules::package {

// A package file proven well-formed, signed by a trusted release key,
// compatible with this Core and true to its manifest.
struct VerifiedPackage {
  vorlane_module_contracts::manifest::ModuleManifestV1 manifest;
  std::string manifest_bytes;   // "module.json" exactly as signed
  std::string signature_bytes;  // "module.sig" exactly
  vorlane_module_contracts::manifest::ModuleRef module_ref;
  std::string signer;                // the id of the key that verified the signature
  vorlane_model::fs::UniqueFd file;  // the package, read-only, at offset 0
};

// The whole verification of one package file; it reads only. Nothing of
// the manifest is interpreted before its signature holds.
[[nodiscard]] vorlane_model::error::Result<VerifiedPackage> verify_package(
    const std::filesystem::path& path, const trust::TrustStore& trust,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities);

}  // namespace vorlane_modules::package
