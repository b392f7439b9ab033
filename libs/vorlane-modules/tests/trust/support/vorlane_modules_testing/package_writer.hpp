#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules/zip/zip_writer.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

// Module packages for tests: a good one from a manifest and payload files,
// signed with the test release key, and knobs for each way a package can be
// wrong. Archives are written by our own ZipWriter; what it can never write
// (extra fields, foreign flags and methods) is patched in afterwards.
namespace vorlane_modules_testing {

struct PayloadFile {
  std::string path;
  std::string content;
  bool executable = false;
  vorlane_modules::zip::ZipMethod method = vorlane_modules::zip::ZipMethod::deflate;

  // What the archive says instead of the truth (none: the truth).
  std::optional<std::string> entry_name{};  // the entry's name; the manifest keeps `path`
  std::optional<std::uint32_t> mode{};      // the entry's Unix mode
  // What the manifest says instead of the truth.
  std::optional<bool> listed_executable{};
  std::optional<std::uint64_t> listed_bytes{};
  std::optional<std::string> listed_sha256{};
};

// The manifest record of `file`, with its listed_ overrides.
vorlane_module_contracts::manifest::ModuleFile listed_file(const PayloadFile& file);

struct PackageSpec {
  // `files` is replaced by the payload's records unless `keep_manifest_files`.
  vorlane_module_contracts::manifest::ModuleManifestV1 manifest;
  std::vector<PayloadFile> payload;
  bool keep_manifest_files = false;

  const TestKey* key = &release_key();
  std::string key_id = "release";
  std::string tag{vorlane_modules::trust::kModuleTag};

  std::optional<std::string> manifest_bytes{};  // "module.json" as given
  std::optional<std::string> signed_bytes{};    // what the signature covers (default: module.json)
  std::optional<std::string> signature_file{};  // "module.sig" as given
  vorlane_modules::zip::ZipMethod metadata_method = vorlane_modules::zip::ZipMethod::deflate;
  bool omit_manifest = false;
  bool omit_signature = false;
  // Written after the payload, as given.
  std::vector<std::pair<vorlane_modules::zip::ZipEntryOptions, std::string>> extra_entries{};
};

// The "module.json" bytes of `spec`: its manifest_bytes, else the compact
// JSON of its manifest (with the payload's files unless kept).
std::string manifest_bytes(const PackageSpec& spec);

// Writes the package of `spec` to `path`, replacing what was there.
vorlane_model::error::Result<void> write_package(const std::filesystem::path& path,
                                                 const PackageSpec& spec);

// A whole file, and a file written whole, for patching written archives.
vorlane_model::error::Result<std::string> read_bytes(const std::filesystem::path& path);
vorlane_model::error::Result<void> write_bytes(const std::filesystem::path& path,
                                               std::string_view bytes);

// Changes to one central-directory record of an archive made by our writer
// (no archive comment, no ZIP64).
struct CentralPatch {
  std::optional<std::uint16_t> made_by{};  // upper byte: host system (0 MS-DOS, 3 Unix)
  std::optional<std::uint16_t> flags{};
  std::optional<std::uint16_t> method{};
  std::optional<std::uint32_t> external_attributes{};
  std::optional<std::uint32_t> local_header_offset{};
  std::optional<std::uint32_t> uncompressed_size{};
  std::optional<std::string> name{};   // of the same length
  std::optional<std::string> extra{};  // extra-field records to add
};

// Applies `patch` to the first central record named `name`; false when
// there is none.
bool patch_central(std::string& archive, std::string_view name, const CentralPatch& patch);

}  // namespace vorlane_modules_testing
