#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../package/package_fixture.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_modules_testing/package_writer.hpp"

// Signed module packages of chosen ids, versions, dependencies and
// capabilities, with the catalog entry that announces each.
namespace vorlane_modules::install::testing {

using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_modules_testing::PackageSpec;

struct ModuleSpec {
  std::string id;
  std::string version;
  std::map<std::string, std::string> dependencies{};  // id -> requirement
  std::vector<std::string> provides{};
  // Makes packages of the same version differ in their archive hash.
  std::string flavour{};
};

inline PackageSpec package_spec(const ModuleSpec& module) {
  PackageSpec spec = package::testing::good_spec();
  spec.manifest.module_id = *ModuleId::from_str(module.id);
  spec.manifest.version = *vorlane_module_contracts::semver::Version::parse(module.version);
  spec.manifest.dependencies.clear();
  for (const auto& [id, requirement] : module.dependencies) {
    spec.manifest.dependencies.emplace(*ModuleId::from_str(id), requirement);
  }
  spec.manifest.provides = module.provides;
  spec.payload[0].content += "// " + module.id + " " + module.version + module.flavour + "\n";
  return spec;
}

// A written package and the catalog entry that announces it.
struct WrittenPackage {
  std::filesystem::path path;
  CatalogEntry entry;
};

inline std::string file_bytes(const std::filesystem::path& path) {
  auto bytes = vorlane_modules_testing::read_bytes(path);
  if (!bytes) std::abort();
  return std::move(*bytes);
}

// Writes the package of `spec` to `path` and describes it as a catalog
// would: the manifest as signed, the file's size and SHA-256.
inline WrittenPackage write_module(const std::filesystem::path& path, const PackageSpec& spec) {
  if (!vorlane_modules_testing::write_package(path, spec)) std::abort();
  const std::string bytes = file_bytes(path);
  ModuleManifestV1 manifest =
      package::testing::parse_manifest(vorlane_modules_testing::manifest_bytes(spec));
  ModuleRef ref = manifest.module_ref(vorlane_model::crypto::sha256_hex(bytes));
  std::string url = "https://modules.example/" + ref.archive_sha256 + ".vlmod";
  return {path, CatalogEntry{std::move(ref), std::move(manifest), bytes.size(), std::move(url)}};
}

inline WrittenPackage write_module(const std::filesystem::path& folder, const ModuleSpec& module) {
  const PackageSpec spec = package_spec(module);
  return write_module(folder / (module.id + "-" + module.version + module.flavour + ".vlmod"),
                      spec);
}

}  // namespace vorlane_modules::install::testing
