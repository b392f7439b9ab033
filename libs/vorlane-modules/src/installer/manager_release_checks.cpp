/*
 * Checks signed release metadata and artifact hashes against the current trust store, without
 * changing it. Size limits come first, then the work under trust_mutex_, which is locked directly
 * here and held until the method returns. Module metadata must also match the requested ref and
 * suit this Core's capabilities, while a Core descriptor only has to be JSON with a valid
 * signature.
 */
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/compatibility/compatibility.hpp"
#include "vorlane_modules/error.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/json/parse.hpp"
#include "vorlane_modules/package/small_entry.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"

namespace vorlane_modules::installer {

namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;

// The most a Core descriptor may be. It and a UI session's metadata (within
// the limits of a package's metadata entries) are tested before any lock, so
// oversize input never waits for the trust store.
constexpr std::size_t kMaxDescriptorBytes = 1'048'576;

}  // namespace

Result<std::uint64_t> ModuleManager::authorize_metadata(const ModuleRef& ref,
                                                        std::string_view manifest,
                                                        std::string_view signature) const {
  if (signature.size() > package::kMaxSignatureBytes ||
      manifest.size() > package::kMaxManifestBytes)
    return std::unexpected(error("module_manifest_invalid", "Метаданные модуля слишком велики"));
  // One lock spans all the checks and the final revision read, so the returned number belongs to
  // the very trust state that approved the metadata.
  std::lock_guard lock(trust_mutex_);
  VORLANE_TRY(trust_.check_artifact(ref.archive_sha256));
  // The signature is checked over the raw bytes before they are parsed, so an unsigned manifest
  // never reaches the parser.
  VORLANE_TRY(trust_.verify_release(trust::kModuleTag, manifest, signature));
  VORLANE_ASSIGN_OR_RETURN(
      auto parsed, json::parse<vorlane_module_contracts::manifest::ModuleManifestV1>(manifest));
  // The archive hash is handed in from `ref`, so this comparison turns on what the manifest
  // declares about itself.
  if (parsed.module_ref(ref.archive_sha256) != ref)
    return std::unexpected(error("module_ref_mismatch", "Метаданные не соответствуют ModuleRef"));
  auto compatible =
      vorlane_module_contracts::compatibility::Compatibility::check(parsed, capabilities_);
  if (!compatible) return std::unexpected(AppError(std::move(compatible).error()));
  return trust_.revision();
}

Result<void> ModuleManager::verify_core_release(std::string_view descriptor,
                                                std::string_view signature) const {
  if (descriptor.size() > kMaxDescriptorBytes)
    return std::unexpected(error("core_descriptor_invalid", "Descriptor Core слишком велик"));
  // The parsed value is discarded; only whether the descriptor is valid JSON matters, and that is
  // settled before the lock.
  VORLANE_TRY(json::parse<vorlane_model::json::Value>(descriptor));
  std::lock_guard lock(trust_mutex_);
  VORLANE_TRY(trust_.verify_release(trust::kCoreTag, descriptor, signature));
  return {};
}

Result<void> ModuleManager::check_release_artifact(std::string_view sha256_hex) const {
  std::lock_guard lock(trust_mutex_);
  return trust_.check_artifact(sha256_hex);
}

}  // namespace vorlane_modules::installer
