#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/manifest/build_provenance.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_desktop::core_updates {

// The installer artefact of a Core release.
struct CoreArtifact {
  std::string file;    // a plain file name
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t bytes = 0;

  friend bool operator==(const CoreArtifact&, const CoreArtifact&) = default;
};

// The profile schema versions a release can open, both ends included.
struct SchemaRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;

  friend bool operator==(const SchemaRange&, const SchemaRange&) = default;
};

// What the updater needs to install the release: the endpoint it reads and
// what that endpoint must answer.
struct UpdaterMetadata {
  std::string version;
  std::string url;
  std::string metadata_url;
  std::string signature;

  friend bool operator==(const UpdaterMetadata&, const UpdaterMetadata&) = default;
};

// A signed Core release, as its descriptor document names it. The program
// only reads these; they are made by the release tooling.
struct CoreReleaseDescriptor {
  std::uint32_t descriptor_version = 0;
  std::string kind;
  vorlane_module_contracts::semver::Version version;
  std::string target;
  std::string build_id;
  bool validation = false;
  CoreArtifact artifact;
  vorlane_module_contracts::compatibility::CoreCapabilities capabilities;
  SchemaRange schemas;
  std::optional<UpdaterMetadata> updater;  // absent and null alike: none
  vorlane_module_contracts::manifest::BuildProvenance provenance;

  friend bool operator==(const CoreReleaseDescriptor&, const CoreReleaseDescriptor&) = default;
};

// Limits of the files that carry a descriptor.
inline constexpr std::size_t kMaxDescriptorBytes = 1'048'576;
inline constexpr std::size_t kMaxDescriptorSignatureBytes = 4096;
// The largest artefact a descriptor may declare (2^31 bytes).
inline constexpr std::uint64_t kMaxArtifactBytes = 2'147'483'648;

// Reads a descriptor document: one JSON object and only white space after
// it, no key repeated anywhere, every key but `updater` required, and no
// unknown key at the top or inside `artifact`, `schemas` and `updater`
// (those of `capabilities` and `provenance` are ignored). Any failure is
// `invalid_data` "Некорректные данные пакета или API". The signature is not
// looked at: only the trust chain (SignedCore::verify) hands out
// descriptors anything may use.
[[nodiscard]] vorlane_model::error::Result<CoreReleaseDescriptor> parse_descriptor(
    std::string_view bytes);

// The field rules of a parsed descriptor, in order, the first failure the
// answer:
//   core_descriptor_invalid    "Некорректный descriptor Core" (format, kind,
//                              target, version, build id, schemas, artefact)
//   core_validation_forbidden  "Validation Core не предназначен для этой сборки"
//   core_metadata_mismatch     "Версия или подпись updater расходятся с descriptor"
//   the errors of validate_url for the updater's two addresses
[[nodiscard]] vorlane_model::error::Result<void> validate_descriptor(
    const CoreReleaseDescriptor& descriptor);

}  // namespace vorlane_desktop::core_updates
