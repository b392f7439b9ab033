#include "vorlane_desktop/module_service/starter_plan.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_modules/package/digest.hpp"

namespace vorlane_desktop::module_service {

namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleSet;
using vorlane_module_contracts::manifest::UpdatePlan;
using vorlane_modules::installer::ModuleManager;
using vorlane_modules::registry::RegistrySnapshot;

// A file whose metadata cannot be read counts as missing, whatever the
// reason.
bool present(const std::filesystem::path& path) {
  return vorlane_model::fs::file_system().stat(path).has_value();
}

// The archive hashes of the starter files there are; a file that cannot be
// hashed has none.
std::set<std::string> starter_hashes(const std::filesystem::path& folder) {
  std::set<std::string> hashes;
  for (const StarterPackage& row : kStarterPackages) {
    auto digest = vorlane_modules::package::hash_file(folder / row.file_name);
    if (digest) hashes.insert(std::move(digest->sha256));
  }
  return hashes;
}

// Whether the starters are still to be brought in: nothing active, and
// nothing listed but versions cached from these very files. The archive
// hash is the package's own bytes, so a listed version with a starter
// file's hash is that file's ModuleRef.
bool starters_pending(const std::filesystem::path& folder, const RegistrySnapshot& snapshot) {
  if (!snapshot.active.empty()) return false;
  if (snapshot.entries.empty()) return true;
  const auto hashes = starter_hashes(folder);
  return std::ranges::all_of(snapshot.entries, [&](const CatalogEntry& entry) {
    return hashes.contains(entry.module_ref.archive_sha256);
  });
}

bool matches(const CatalogEntry& entry, const StarterPackage& row) {
  const auto& provides = entry.manifest.provides;
  return entry.module_ref.id.str() == row.module_id &&
         std::ranges::find(provides, row.capability) != provides.end();
}

Result<ModuleSet> cache_starters(const std::filesystem::path& folder,
                                 const ModuleManager& manager) {
  ModuleSet cached;
  for (const StarterPackage& row : kStarterPackages) {
    const auto path = folder / row.file_name;
    if (!row.required && !present(path)) continue;
    VORLANE_ASSIGN_OR_RETURN(auto entry, manager.cache_package(path));
    if (!matches(entry, row)) {
      return std::unexpected(
          AppError("starter_module_mismatch", "Пакет не соответствует стартовому модулю"));
    }
    cached.insert_or_assign(entry.module_ref.id, std::move(entry.module_ref));
  }
  return cached;
}

UpdatePlan activation_of(const RegistrySnapshot& snapshot, ModuleSet next) {
  UpdatePlan plan;
  plan.base_revision = snapshot.revision;
  plan.catalog_revision = 0;
  for (const auto& [id, ref] : next) plan.reused.push_back(ref);
  plan.next = std::move(next);
  return plan;
}

}  // namespace

Result<std::optional<UpdatePlan>> starter_plan(const std::filesystem::path& folder,
                                               const ModuleManager& manager) {
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, manager.snapshot());
  if (!starters_pending(folder, snapshot)) return std::optional<UpdatePlan>();
  VORLANE_ASSIGN_OR_RETURN(auto next, cache_starters(folder, manager));
  return std::optional<UpdatePlan>(activation_of(snapshot, std::move(next)));
}

}  // namespace vorlane_desktop::module_service
