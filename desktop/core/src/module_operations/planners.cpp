// The plans the page asks for before it changes the active set.
#include <algorithm>

#include "operation_tables.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_module_contracts/compatibility/compatibility.hpp"
#include "vorlane_modules/resolver/resolve.hpp"

namespace vorlane_desktop::module_operations {
namespace {

using vorlane_model::error::Result;
using vorlane_module_contracts::compatibility::Compatibility;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleCatalogSnapshot;

// The first catalog entry of exactly `version` (build metadata included)
// that is a release this Core can run.
const CatalogEntry* offered_release(const ModuleCatalogSnapshot& catalog,
                                    const ModuleOperations::ModuleId& module_id,
                                    const ModuleOperations::Version& version,
                                    const ModuleOperations::ModuleManager& manager) {
  // Several entries may share the id and version, for instance for different targets, so the
  // search goes on past one that does not fit.
  for (const CatalogEntry& entry : catalog.entries) {
    if (entry.module_ref.id == module_id && entry.module_ref.version == version &&
        entry.manifest.version.pre.empty() &&
        Compatibility::check(entry.manifest, manager.capabilities())) {
      return &entry;
    }
  }
  return nullptr;
}

// A plan that only fetches `entry` into the store; the active set stays.
ModuleOperations::UpdatePlan fetch_plan(const vorlane_modules::registry::RegistrySnapshot& snapshot,
                                        std::uint64_t catalog_revision, const CatalogEntry& entry) {
  // With a 1.0 and b 2.0 active, fetching c 1.1 gives the same two modules in `previous` and
  // `next`, c alone in `downloads`, and a and b in `reused`.
  ModuleOperations::UpdatePlan plan;
  plan.base_revision = snapshot.revision;
  plan.catalog_revision = catalog_revision;
  plan.previous = snapshot.active;
  plan.next = snapshot.active;
  plan.downloads = {entry};
  for (const auto& [id, ref] : snapshot.active) plan.reused.push_back(ref);
  plan.download_bytes = entry.archive_bytes;
  return plan;
}

}  // namespace

// Resolves against a fresh snapshot and passes the plan to review, which stores it under a token;
// nothing is installed yet. A rollback is resolved from the snapshot alone, so it works without a
// readable catalog.
Result<PlanReview> ModuleOperations::plan_version(const UpdateRequest& request, bool rollback) {
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, manager().snapshot());
  UpdatePlan plan;
  if (rollback) {
    VORLANE_ASSIGN_OR_RETURN(plan, vorlane_modules::resolver::resolve_rollback(
                                       request, snapshot, manager().capabilities()));
  } else {
    // Unlike the list, a catalog that does not verify fails the plan.
    VORLANE_ASSIGN_OR_RETURN(auto catalog, manager().catalog());
    VORLANE_ASSIGN_OR_RETURN(plan,
                             vorlane_modules::resolver::resolve(request, snapshot, catalog,
                                                                manager().capabilities(), false));
  }
  return review(plan);
}

// An active module goes through the resolver, since a new version of it changes the active set.
// One that is merely stored gets a plan that fetches the new archive and leaves the active set as
// it is.
Result<PlanReview> ModuleOperations::plan_refresh(const ModuleId& module_id,
                                                  const Version& version) {
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, manager().snapshot());
  if (snapshot.active.contains(module_id)) {
    return plan_version(UpdateRequest{module_id, version, false}, false);
  }
  const auto of_module = [&](const CatalogEntry& entry) {
    return entry.module_ref.id == module_id;
  };
  const bool stored = std::ranges::any_of(snapshot.entries, of_module);
  const bool newer_stored = std::ranges::any_of(snapshot.entries, [&](const CatalogEntry& entry) {
    return of_module(entry) && entry.module_ref.version >= version;
  });
  // The request rests on what the page showed, and the store may have changed since. With 1.2.0
  // stored, a request for 1.4.0 passes; if 1.4.0 or higher is stored by now, or no version is
  // left, the plan is refused as stale.
  if (!stored || newer_stored) {
    return std::unexpected(
        operations_error("module_plan_stale", "Установленная версия изменилась"));
  }
  VORLANE_ASSIGN_OR_RETURN(auto catalog, manager().catalog());
  // The pointer leads into `catalog`, which must stay alive and unchanged until fetch_plan has
  // copied the entry.
  const CatalogEntry* entry = offered_release(catalog, module_id, version, manager());
  if (entry == nullptr) {
    return std::unexpected(
        operations_error("module_version_unavailable", "Нет совместимой выбранной версии модуля"));
  }
  // The plan carries the revisions of the very snapshot and catalog it was checked against.
  return review(fetch_plan(snapshot, catalog.revision, *entry));
}

}  // namespace vorlane_desktop::module_operations
