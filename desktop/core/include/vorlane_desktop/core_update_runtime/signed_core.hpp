#pragma once

#include <filesystem>
#include <string>

#include "vorlane_desktop/core_updates/core_release_descriptor.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_modules::installer {
class ModuleManager;
}

namespace vorlane_desktop::core_update_runtime {

// A Core release exactly as it was read or downloaded: the descriptor
// document and its detached signature, kept together so that the trust
// chain can run again later (on the next start, for a recovery).
struct SignedCore {
  std::string bytes;
  std::string signature;

  // The descriptor file (at most 1 MiB) and the file of the same name
  // followed by ".sig" beside it (at most 4096 bytes), both through bounded.
  [[nodiscard]] static vorlane_model::error::Result<SignedCore> read(
      const std::filesystem::path& descriptor);

  // The whole trust chain; nothing uses a descriptor that has not passed it:
  // the signature under the Core domain tag against the manager's trust
  // store, the strict parse (parse_descriptor), validate_descriptor, and the
  // artefact's SHA-256 against the revoked ones. The first failure passes.
  [[nodiscard]] vorlane_model::error::Result<core_updates::CoreReleaseDescriptor> verify(
      const vorlane_modules::installer::ModuleManager& manager) const;

  friend bool operator==(const SignedCore&, const SignedCore&) = default;
};

}  // namespace vorlane_desktop::core_update_runtime

namespace vorlane_model::json {

// {"bytes":[...],"signature":[...]}: each text as an array of its bytes, the
// numbers 0 to 255, so that any bytes survive a JSON document unchanged.
// Both keys are required, unknown keys skipped; the array form is read too.
template <>
struct Codec<vorlane_desktop::core_update_runtime::SignedCore> {
  static void write(JsonWriter& out, const vorlane_desktop::core_update_runtime::SignedCore& core);
  static JsonResult<vorlane_desktop::core_update_runtime::SignedCore> read(const Node& node);
};

}  // namespace vorlane_model::json
