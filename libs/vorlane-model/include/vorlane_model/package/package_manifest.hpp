#pragma once

#include <cstdint>
#include <string>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/package/package_metadata.hpp"

namespace vorlane_model::package {

// The package format this system writes; its package reader accepts no other.
inline constexpr std::uint32_t kPackageSchemaVersion = 1;
// Carried, never compared.
inline constexpr std::string_view kNormalizationVersion = "normalization-v1";

// The manifest of a package folder (`manifest.json`, pretty text). Never
// changed once written; start-up recovery compares it with the catalog's
// compact copy as JSON values, so layout and key order never matter there.
struct PackageManifest {
  std::uint32_t schema_version = kPackageSchemaVersion;
  std::string normalization_version{kNormalizationVersion};
  PackageMetadata package;
  // SHA-256 of the finished content.sqlite, 64 lower-case hex digits.
  std::string content_sha256;
  std::uint64_t content_bytes = 0;
  // Never 0 in a written manifest.
  std::uint64_t entries = 0;
  std::uint64_t resources = 0;

  friend bool operator==(const PackageManifest&, const PackageManifest&) = default;
};

}  // namespace vorlane_model::package

namespace vorlane_model::json {

// {"schema_version","normalization_version","package","content_sha256",
// "content_bytes","entries","resources"}, all required. `to_pretty` gives
// the bytes of manifest.json (no final newline), `to_compact` the catalog's
// copy, `to_value` the form that is compared.
template <>
struct Codec<package::PackageManifest> {
  static void write(JsonWriter& out, const package::PackageManifest& value);
  static JsonResult<package::PackageManifest> read(const Node& node);
};

}  // namespace vorlane_model::json
