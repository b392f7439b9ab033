/*
 * An update request is turned into a plan that names the next active set, what is reused from the
 * store and what must be downloaded. Control runs in a fixed order: size limits, the downgrade
 * check, merging stored and catalog entries, admitting and ordering candidates, the solver's
 * search, then assembling the plan. The solver tries candidates in the order given here, so that
 * ordering decides which of several valid sets wins. Entries are passed around as pointers into
 * the snapshot and the catalog, which must both outlive the call. Rollback uses the same path with
 * an empty catalog and looser admission.
 */
#include "vorlane_modules/resolver/resolve.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "vorlane_model/error/try.hpp"
#include "vorlane_module_contracts/compatibility/compatibility.hpp"
#include "vorlane_modules/resolver/solver.hpp"

namespace vorlane_modules::resolver {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::compatibility::Compatibility;
using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleCatalogSnapshot;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_contracts::manifest::UpdatePlan;
using vorlane_module_contracts::manifest::UpdateRequest;

namespace {

// What one resolution works on, besides the solver.
struct Inputs {
  // These references are borrowed from the caller of resolve; only the two containers below are
  // filled along the way.
  const UpdateRequest& request;
  const registry::RegistrySnapshot& snapshot;
  const CoreCapabilities& capabilities;
  bool rollback;
  std::set<ModuleRef> stored;
  std::map<ModuleRef, EntryRef> distinct;  // the first entry of each reference
};

Result<void> check_limits(const registry::RegistrySnapshot& snapshot,
                          const ModuleCatalogSnapshot& catalog) {
  // Checked before anything is merged, so oversized input is refused before the maps and the
  // search spend work on it.
  if (snapshot.entries.size() > kMaxStoredEntries || catalog.entries.size() > kMaxCatalogEntries) {
    return fail("module_resolver_limit", "Слишком много версий для одного плана");
  }
  return {};
}

Result<void> check_downgrade(const Inputs& in) {
  // Applies only when a version is named: with 2.0.0 active, asking for 1.5.0 fails here with a
  // clear message instead of ending as an empty candidate list. Equal or newer versions pass.
  if (in.rollback || !in.request.version) return {};
  auto active = in.snapshot.active.find(in.request.module_id);
  if (active != in.snapshot.active.end() && active->second.version > *in.request.version) {
    return fail("module_downgrade_requires_rollback",
                "Более старая версия устанавливается через явный откат");
  }
  return {};
}

// Id, version and target of a reference; the key under which one build may
// carry only one archive hash.
ModuleRef build_key(ModuleRef ref) {
  ref.archive_sha256.clear();
  return ref;
}

Result<void> collect(Inputs& in, std::map<ModuleRef, std::string>& hashes,
                     const CatalogEntry& entry) {
  const ModuleRef& ref = entry.module_ref;
  const auto& manifest = entry.manifest;
  if (ref.id != manifest.module_id || ref.version != manifest.version ||
      ref.target != manifest.target) {
    return fail("module_catalog_entry_invalid", "Manifest и ссылка каталога не совпадают");
  }
  // emplace leaves an existing hash in place and reports it as not fresh. If 1.0.0 was seen with
  // hash aa and now comes with bb, the two differ and the whole resolution fails; this also
  // catches a clash between a stored entry and a catalog one.
  auto [hash, fresh] = hashes.emplace(build_key(ref), ref.archive_sha256);
  if (!fresh && hash->second != ref.archive_sha256) {
    return fail("module_version_conflict", "Одна версия опубликована с разными хешами");
  }
  // A repeated reference keeps its first entry and is accepted only when the manifests match, so
  // later code never has to choose between two descriptions of one build.
  auto [kept, first] = in.distinct.emplace(ref, &entry);
  // Manifests compare equal exactly when their written JSON values do.
  if (!first && kept->second->manifest != manifest) {
    return fail("module_catalog_entry_invalid", "Одна ссылка описана разными manifest");
  }
  return {};
}

// Stored entries first, so that a version both stored and offered is
// represented by its stored entry.
Result<void> collect_all(Inputs& in, const ModuleCatalogSnapshot& catalog) {
  // Filled from the snapshot alone, because this set later tells reuse from download; catalog
  // entries must not enter it.
  for (const auto& entry : in.snapshot.entries) in.stored.insert(entry.module_ref);
  std::map<ModuleRef, std::string> hashes;
  for (const auto& entry : in.snapshot.entries) VORLANE_TRY(collect(in, hashes, entry));
  for (const auto& entry : catalog.entries) VORLANE_TRY(collect(in, hashes, entry));
  return {};
}

bool is_active(const Inputs& in, const ModuleRef& ref) {
  auto active = in.snapshot.active.find(ref.id);
  // The full reference is compared, hash included, so a different build of the active version does
  // not count as active.
  return active != in.snapshot.active.end() && active->second == ref;
}

bool below_active(const Inputs& in, const ModuleRef& ref) {
  auto active = in.snapshot.active.find(ref.id);
  return active != in.snapshot.active.end() && ref.version < active->second.version;
}

struct Admission {
  Candidates candidates;
  std::optional<AppError> rejection;  // the requested module's last one
};

// Whether an entry may take part in the search; a rejection of the requested
// module is remembered to explain an empty choice.
bool admissible(const Inputs& in, EntryRef entry, Admission& out) {
  const ModuleRef& ref = entry->module_ref;
  bool requested = ref.id == in.request.module_id;
  // Versions other than the one asked for leave no rejection behind, so the error reported later
  // concerns a version the request could have used.
  if (requested && in.request.version && ref.version != *in.request.version) return false;
  auto compatible = Compatibility::check(entry->manifest, in.capabilities);
  if (!compatible) {
    if (requested) out.rejection = AppError(std::move(compatible.error()));
    return false;
  }
  // A pre-release such as 2.0.0-beta.1 takes part only if the request allows it, it is already
  // active, or this is a rollback. Keeping the active one matters because otherwise an unrelated
  // update could find no candidate for that module.
  if (!ref.version.pre.empty() && !in.request.allow_prerelease && !is_active(in, ref) &&
      !in.rollback) {
    return false;
  }
  // Outside a rollback no module may go below its active version, dependencies included: with
  // 2.0.0 active, a stored 1.5.0 is left out.
  return in.rollback || !below_active(in, ref);
}

int rank(const Inputs& in, const ModuleRef& ref) {
  if (is_active(in, ref)) return 0;
  return in.stored.contains(ref) ? 1 : 2;
}

// Newest first for the requested module; for the others the active version,
// then stored ones, then catalog-only ones, each group newest first.
void order_candidates(const Inputs& in, Candidates& candidates) {
  for (auto& [id, list] : candidates) {
    bool requested = id == in.request.module_id;
    std::sort(list.begin(), list.end(), [&](EntryRef a, EntryRef b) {
      const ModuleRef& left = a->module_ref;
      const ModuleRef& right = b->module_ref;
      if (!requested) {
        int left_rank = rank(in, left);
        int right_rank = rank(in, right);
        if (left_rank != right_rank) return left_rank < right_rank;
      }
      if (left.version != right.version) return left.version > right.version;
      // Equal versions can still differ in other parts of the reference; this last comparison
      // keeps the order, and so the plan, the same on each run.
      return left < right;
    });
  }
}

Result<Candidates> admit(const Inputs& in) {
  Admission admission;
  for (const auto& [ref, entry] : in.distinct) {
    if (admissible(in, entry, admission)) admission.candidates[ref.id].push_back(entry);
  }
  // Only the requested module must have a candidate at this point. A dependency without one is
  // found by the search, since a set that avoids it may exist.
  if (!admission.candidates.contains(in.request.module_id)) {
    if (admission.rejection) return fail(std::move(*admission.rejection));
    return fail("module_version_unavailable", "Нет совместимой выбранной версии модуля");
  }
  order_candidates(in, admission.candidates);
  return std::move(admission.candidates);
}

Result<Selection> solve(const Inputs& in, Candidates candidates) {
  Solver solver{
      .request = in.request, .active = in.snapshot.active, .candidates = std::move(candidates)};
  VORLANE_ASSIGN_OR_RETURN(auto solution, solver.search(Selection{}));
  if (solution) return std::move(*solution);
  // The flag says that some branch met a cycle, not that each one did, so it is read only after
  // the search has found no solution.
  if (solver.met_cycle) {
    return fail("module_dependency_cycle", "Зависимости содержат цикл или неразрешимый набор");
  }
  return fail("module_dependency_conflict", "Совместимый набор зависимостей не найден");
}

Result<UpdatePlan> assemble(const Inputs& in, const Selection& solution,
                            const ModuleCatalogSnapshot& catalog) {
  UpdatePlan plan;
  // The revision and active set are recorded so that validate_plan_base can later tell whether the
  // registry has moved on since planning.
  plan.base_revision = in.snapshot.revision;
  plan.catalog_revision = catalog.revision;
  plan.previous = in.snapshot.active;
  for (const auto& [id, entry] : solution) {
    plan.next.emplace(id, entry->module_ref);
    if (in.stored.contains(entry->module_ref)) {
      plan.reused.push_back(entry->module_ref);
      continue;
    }
    // Compares with the room left rather than adding first, because an unsigned sum would wrap. On
    // a scale ending at 255 with 200 already counted, 55 more fits and 56 fails.
    if (entry->archive_bytes > std::numeric_limits<std::uint64_t>::max() - plan.download_bytes) {
      return fail("module_oversize", "Суммарный размер скачивания превышен");
    }
    plan.download_bytes += entry->archive_bytes;
    plan.downloads.push_back(*entry);
  }
  return plan;
}

}  // namespace

Result<UpdatePlan> resolve(const UpdateRequest& request, const registry::RegistrySnapshot& snapshot,
                           const ModuleCatalogSnapshot& catalog,
                           const CoreCapabilities& capabilities, bool rollback) {
  VORLANE_TRY(check_limits(snapshot, catalog));
  Inputs in{request, snapshot, capabilities, rollback, {}, {}};
  VORLANE_TRY(check_downgrade(in));
  VORLANE_TRY(collect_all(in, catalog));
  VORLANE_ASSIGN_OR_RETURN(auto candidates, admit(in));
  VORLANE_ASSIGN_OR_RETURN(auto solution, solve(in, std::move(candidates)));
  return assemble(in, solution, catalog);
}

Result<UpdatePlan> resolve_update(const UpdateRequest& request,
                                  const registry::RegistrySnapshot& snapshot,
                                  const ModuleCatalogSnapshot& catalog,
                                  const CoreCapabilities& capabilities) {
  return resolve(request, snapshot, catalog, capabilities, false);
}

Result<UpdatePlan> resolve_rollback(const UpdateRequest& request,
                                    const registry::RegistrySnapshot& snapshot,
                                    const CoreCapabilities& capabilities) {
  if (!request.version) {
    return fail("module_rollback_version_required", "Выберите сохранённую версию для отката");
  }
  // With an empty catalog the candidates are stored entries only, so a rollback plan has nothing
  // to download.
  return resolve(request, snapshot, ModuleCatalogSnapshot{}, capabilities, true);
}

}  // namespace vorlane_modules::resolver
