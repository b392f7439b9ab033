#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_modules/trust/signing_key.hpp"

namespace vorlane_modules::package {

// One payload file of a package being written: its entry name
// ("payload/..."), the file its bytes come from, and its executable flag.
struct PayloadSource {
  std::string path;
  std::filesystem::path file;
  bool executable = false;
};

// Writes the `.vlmod` that package verification accepts: "module.json" is
// `manifest` with its `files` replaced by those of `payload` (sizes and
// SHA-256 read now) as compact JSON, "module.sig" signs it with `key` as
// `key_id` under the module tag, then each payload file follows deflated with
// mode 0755 or 0644. The manifest must pass `validate_manifest` first (its
// errors pass through). The package comes in durably
// (vorlane_model::fs::write_file_durable).
//
// Errors besides those of the file system and of `validate_manifest`:
//   module_payload_changed "Файл payload изменился во время упаковки"
//   (a source file grew, shrank or changed between hashing and packing)
[[nodiscard]] vorlane_model::error::Result<void> write_signed_package(
    const std::filesystem::path& out, vorlane_module_contracts::manifest::ModuleManifestV1 manifest,
    std::span<const PayloadSource> payload, const trust::SigningKey& key, std::string_view key_id);

}  // namespace vorlane_modules::package
