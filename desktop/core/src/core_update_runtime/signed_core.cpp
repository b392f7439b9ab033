/*
 * Keeps a release descriptor as raw bytes beside its detached signature. Reading loads both files
 * under size limits; verifying checks the signature over the exact bytes, then parses and
 * validates them. Callers therefore get a descriptor's fields from verify, not from read.
 */
#include "vorlane_desktop/core_update_runtime/signed_core.hpp"

#include "vorlane_desktop/core_update_runtime/bounded.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/installer/module_manager.hpp"

namespace vorlane_desktop::core_update_runtime {

using core_updates::CoreReleaseDescriptor;
using vorlane_model::error::Result;

Result<SignedCore> SignedCore::read(const std::filesystem::path& descriptor) {
  VORLANE_ASSIGN_OR_RETURN(auto bytes, bounded(descriptor, core_updates::kMaxDescriptorBytes));
  // The signature's name is the descriptor's whole name followed by ".sig".
  std::filesystem::path signature_path = descriptor;
  // `+=` adds no separator, so "core.json" becomes "core.json.sig"; `/=` would look for a file
  // inside a folder of that name.
  signature_path += ".sig";
  VORLANE_ASSIGN_OR_RETURN(auto signature,
                           bounded(signature_path, core_updates::kMaxDescriptorSignatureBytes));
  return SignedCore{std::move(bytes), std::move(signature)};
}

Result<CoreReleaseDescriptor> SignedCore::verify(
    const vorlane_modules::installer::ModuleManager& manager) const {
  // Must stay ahead of parsing, so that no field is taken from bytes whose signature has not been
  // checked.
  VORLANE_TRY(manager.verify_core_release(bytes, signature));
  VORLANE_ASSIGN_OR_RETURN(auto descriptor, core_updates::parse_descriptor(bytes));
  VORLANE_TRY(core_updates::validate_descriptor(descriptor));
  VORLANE_TRY(manager.check_release_artifact(descriptor.artifact.sha256));
  return descriptor;
}

}  // namespace vorlane_desktop::core_update_runtime
