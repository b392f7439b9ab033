/*
 * Builds the inputs for resolver tests: catalog entries, a snapshot of stored versions, an offered
 * catalog and a request. Entries start from one minimal manifest that the test Core accepts, and a
 * test changes just the parts it is about. The same entries go into the stored or the offered
 * side, which decides whether the resolver can reuse them or has to download them. The helpers
 * unwrap parse results directly, so they expect well-formed ids and versions.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "manifest_text.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_module_contracts/manifest/module_catalog_snapshot.hpp"
#include "vorlane_modules/registry/registry_records.hpp"
#include "vorlane_modules/resolver/resolve.hpp"

namespace vorlane_modules::resolver::testing {

using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleCatalogSnapshot;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_contracts::manifest::UpdateRequest;
using vorlane_module_contracts::semver::Version;
using Dependencies = std::map<std::string, std::string>;

inline constexpr const char* kApp = "ru.ex.app";
inline constexpr const char* kLib = "ru.ex.lib";

inline ModuleId id_of(const std::string& text) {
  return *ModuleId::from_str(text);
}

inline Version v(const std::string& text) {
  return *Version::parse(text);
}

// The Core is fixed at version 1.0.0, which is what makes an entry asking for 9.0.0 incompatible.
inline CoreCapabilities this_core() {
  return *CoreCapabilities::v1("1.0.0", vorlane_module_contracts::compatibility::kCoreTarget);
}

// A UI module build this Core accepts; `hash` fills its archive digest.
inline CatalogEntry entry(const std::string& id, const std::string& version,
                          const Dependencies& dependencies = {}, char hash = 'a',
                          std::uint64_t archive_bytes = 100) {
  // Parsed on the first call and shared by later ones. The copy below is what gets changed, so the
  // dependencies of one entry do not leak into the next.
  static const ModuleManifestV1 base = *vorlane_model::json::from_text<ModuleManifestV1>(
      vorlane_module_contracts::testing::ManifestText::minimal_ui().text());
  ModuleManifestV1 manifest = base;
  manifest.module_id = id_of(id);
  manifest.version = v(version);
  for (const auto& [name, requirement] : dependencies) {
    manifest.dependencies.emplace(id_of(name), requirement);
  }
  // The reference is derived from the manifest, so the id and version must be set before this
  // line, and it must be taken before the manifest is moved into the entry.
  ModuleRef ref = manifest.module_ref(std::string(64, hash));
  CatalogEntry out{std::move(ref), std::move(manifest), archive_bytes,
                   "https://modules.example/" + id + "-" + version + ".vlmod"};
  return out;
}

// A build this Core refuses: it asks for a newer Core.
inline CatalogEntry needs_newer_core(CatalogEntry e) {
  // The reference stays the same, so the entry still competes as the newest version and is passed
  // over because of its requirement.
  e.manifest.requirements.min_core_version = v("9.0.0");
  return e;
}

// The order of entries matters when an id is stored in several versions, because the first one
// becomes active. The default revision 7 differs from the catalog's 42, so a plan that mixed up
// the two would be noticed.
inline registry::RegistrySnapshot stored(std::vector<CatalogEntry> entries,
                                         const std::vector<std::string>& active_ids = {},
                                         std::uint64_t revision = 7) {
  registry::RegistrySnapshot snapshot;
  snapshot.revision = revision;
  snapshot.entries = std::move(entries);
  // Each named id is active at its first stored entry.
  for (const auto& name : active_ids) {
    // With library 1.2.0 listed before 1.0.0, naming the library makes 1.2.0 active. An id that
    // matches no entry is skipped without an error and is simply not active.
    for (const auto& e : snapshot.entries) {
      if (e.module_ref.id.str() == name) {
        snapshot.active.emplace(e.module_ref.id, e.module_ref);
        break;
      }
    }
  }
  return snapshot;
}

inline ModuleCatalogSnapshot offered(std::vector<CatalogEntry> entries) {
  return ModuleCatalogSnapshot{.revision = 42, .entries = std::move(entries)};
}

// Without a version the request leaves the choice to the resolver; with one, that exact version is
// asked for, including its build metadata.
inline UpdateRequest request(const std::string& id, std::optional<std::string> version = {},
                             bool allow_prerelease = false) {
  UpdateRequest out{.module_id = id_of(id), .version = {}, .allow_prerelease = allow_prerelease};
  if (version) out.version = v(*version);
  return out;
}

// "id@version" of every module of a plan's next set, in id order.
inline std::string next_text(const vorlane_module_contracts::manifest::UpdatePlan& plan) {
  std::string out;
  // The next set is keyed by module id and is walked in key order, so the text does not depend on
  // the order in which the resolver picked the modules.
  for (const auto& [id, ref] : plan.next) {
    if (!out.empty()) out += " ";
    out += id.str() + "@" + ref.version.text();
  }
  return out;
}

}  // namespace vorlane_modules::resolver::testing
