/*
 * Checks what a manifest says about itself, without looking at any file. The file count is bounded
 * first, then the paths are validated as a set, then the entrypoint is matched, and last the sizes
 * and digests are checked. The first failure is returned.
 */
#include "vorlane_modules/package/validate_manifest.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "vorlane_modules/package/preflight_zip.hpp"
#include "vorlane_modules/paths/validate_paths.hpp"

namespace vorlane_modules::package {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleFile;
using vorlane_module_contracts::manifest::ModuleKind;
using vorlane_module_contracts::manifest::ModuleManifestV1;

namespace {

// Uppercase digits are refused because digests are later compared as plain text, where the same
// hash in another case would not match.
bool lower_hex_digest(const std::string& text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

Result<void> check_entrypoint(const ModuleManifestV1& manifest) {
  const auto entry = std::ranges::find(manifest.files, manifest.entrypoint, &ModuleFile::path);
  if (entry == manifest.files.end()) {
    return fail("module_entrypoint_missing", "Entrypoint отсутствует в manifest");
  }
  // The flag must agree with the kind in both directions: a worker needs an executable entrypoint,
  // and any other kind needs one that is not.
  if (entry->executable != (manifest.kind == ModuleKind::worker)) {
    return fail("module_executable_invalid", "Entrypoint имеет неверный executable-флаг");
  }
  return {};
}

Result<void> check_sizes_and_digests(const std::vector<ModuleFile>& files) {
  std::uint64_t total = 0;
  for (const auto& file : files) {
    // Compared by subtraction because adding first could overflow. If the maximum were 100 with 70
    // counted, a file of 30 would pass and one of 31 would be refused.
    if (file.bytes > kMaxPayloadBytes - total) {
      return fail(kOversizeCode, "Payload модуля слишком велик");
    }
    total += file.bytes;
    if (!lower_hex_digest(file.sha256)) {
      return fail("module_hash_invalid", "Некорректный SHA-256 файла");
    }
  }
  return {};
}

}  // namespace

Result<void> validate_manifest(const ModuleManifestV1& manifest) {
  if (manifest.files.empty() || manifest.files.size() > kMaxModuleFiles) {
    return fail(kOversizeCode, "Недопустимое число файлов модуля");
  }
  std::vector<std::string> paths;
  paths.reserve(manifest.files.size());
  for (const auto& file : manifest.files) paths.push_back(file.path);
  if (auto valid = paths::validate_paths(paths); !valid) return valid;
  if (auto entry = check_entrypoint(manifest); !entry) return entry;
  return check_sizes_and_digests(manifest.files);
}

}  // namespace vorlane_modules::package
