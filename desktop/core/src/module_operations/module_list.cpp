// The paged module list of the module manager screen. Every page builds
// the whole list again and cuts it after the cursor's key.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "operation_tables.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_module_contracts/compatibility/compatibility.hpp"
#include "vorlane_modules/resolver/resolve.hpp"

namespace vorlane_desktop::module_operations {
namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_module_contracts::compatibility::Compatibility;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleCatalogSnapshot;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_contracts::semver::Version;
using Manager = ModuleOperations::ModuleManager;

// What one list is built from.
struct ListInputs {
  // Both references are borrowed from the caller of list, so this struct must not outlive that
  // call.
  const Manager& manager;
  const ModulePageRequest& request;
  // Candidates point into the entries of `snapshot` and `catalog`, so neither may change once the
  // merge has begun.
  vorlane_modules::registry::RegistrySnapshot snapshot;
  ModuleCatalogSnapshot catalog;
  // Set when the catalog could not be read. `catalog` is then left empty, and the list still shows
  // the stored modules.
  std::optional<AppError> catalog_error;
  std::string revision;

  [[nodiscard]] bool is(ModuleListKind kind) const { return request.include == kind; }
  [[nodiscard]] bool compatible(const CatalogEntry& entry) const {
    return Compatibility::check(entry.manifest, manager.capabilities()).has_value();
  }
  [[nodiscard]] bool is_active(const CatalogEntry& entry) const {
    // The id alone is not enough: another stored version of an active module is itself inactive,
    // so the whole reference must match.
    auto found = snapshot.active.find(entry.module_ref.id);
    return found != snapshot.active.end() && found->second == entry.module_ref;
  }
};

// One contender for a row. `entry` is borrowed from the ListInputs it was found in.
struct Candidate {
  const CatalogEntry* entry = nullptr;
  bool active = false;
};

// Changes whenever a revision or the requested kind does, which makes old cursors stale. Registry
// 7, inventory 3, catalog 12 and the managed kind give "7:3:12:Some(Managed)".
std::string revision_text(std::uint64_t registry, std::uint64_t inventory, std::uint64_t catalog,
                          std::optional<ModuleListKind> include) {
  std::string kind =
      include ? "Some(" + std::string(debug_name(*include)) + ")" : std::string("None");
  return std::to_string(registry) + ":" + std::to_string(inventory) + ":" +
         std::to_string(catalog) + ":" + kind;
}

// Catalog and managed lists have one row per module, so its versions compete for the same key. The
// other lists keep a row for each distinct version, target and archive. The rows are ordered by
// this key as text, so a version 1.10.0 comes before 1.9.0.
std::string row_key(const ListInputs& in, const ModuleRef& ref) {
  if (in.is(ModuleListKind::catalog) || in.is(ModuleListKind::managed)) return ref.id.str();
  return ref.id.str() + "/" + ref.version.text() + "/" + ref.target + "/" + ref.archive_sha256;
}

// The greatest stable, compatible catalog version above `current`.
std::optional<Version> newer_release(const ListInputs& in, const ModuleRef& current) {
  std::optional<Version> best;
  for (const CatalogEntry& entry : in.catalog.entries) {
    const auto& version = entry.module_ref.version;
    if (entry.module_ref.id != current.id || !(version > current.version) ||
        !entry.manifest.version.pre.empty() || !in.compatible(entry)) {
      continue;
    }
    // Of entries that compare equal, the later one stands.
    if (!best || *best <= version) best = version;
  }
  return best;
}

// The version the resolver would update an active managed module to.
std::optional<Version> resolved_update(const ListInputs& in, const ModuleRef& current) {
  const vorlane_module_contracts::manifest::UpdateRequest request{current.id, std::nullopt, false};
  auto plan = vorlane_modules::resolver::resolve(request, in.snapshot, in.catalog,
                                                 in.manager.capabilities(), false);
  // A failed resolution counts as no update here; the list itself does not fail.
  if (!plan) return std::nullopt;
  auto found = plan->next.find(current.id);
  // The plan may leave out the module or keep it at its present version, and neither is an update.
  if (found == plan->next.end() || !(found->second.version > current.version)) return std::nullopt;
  return found->second.version;
}

// The plain scan of the catalog comes first, so the resolver runs only when something newer
// exists. For an active module in the managed list the resolver then has the last word: it may
// settle on a lower version than the scan found, or on none.
std::optional<Version> update_version(const ListInputs& in, const ModuleRef& current, bool active) {
  auto newer = newer_release(in, current);
  if (!newer) return std::nullopt;
  if (active && in.is(ModuleListKind::managed)) return resolved_update(in, current);
  return newer;
}

// Whether `candidate` takes the place of `taken` under the same key.
bool replaces(const ListInputs& in, const Candidate& candidate, const Candidate& taken) {
  const auto& version = candidate.entry->module_ref.version;
  const auto& taken_version = taken.entry->module_ref.version;
  // Outside the catalog list the active version holds the row whatever its number: an active 1.2.0
  // beats a stored 2.0.0. Between inactive ones the higher version wins.
  if (!in.is(ModuleListKind::catalog)) {
    return candidate.active || (!taken.active && version > taken_version);
  }
  // In the catalog list compatibility comes before the version: a compatible 1.4.0 beats an
  // incompatible 2.0.0. Being active decides only between equal versions.
  const bool fits = in.compatible(*candidate.entry);
  if (fits != in.compatible(*taken.entry)) return fits;
  if (version != taken_version) return version > taken_version;
  return candidate.active && !taken.active;
}

// The first candidate under a key stays unless a later one beats it, so the order of offering
// settles ties. An inactive version found both in the catalog and in the store keeps its catalog
// entry.
void offer(const ListInputs& in, std::map<std::string, Candidate>& rows, Candidate candidate) {
  auto [at, inserted] = rows.try_emplace(row_key(in, candidate.entry->module_ref), candidate);
  if (!inserted && replaces(in, candidate, at->second)) at->second = candidate;
}

// Steps of the candidates: the catalog's entries, then the stored ones.
std::map<std::string, Candidate> merged_candidates(const ListInputs& in) {
  std::map<std::string, Candidate> rows;
  std::set<ModuleId> from_catalog;
  const auto wanted = [&](const CatalogEntry& entry) {
    return !in.request.module_id || entry.module_ref.id == *in.request.module_id;
  };
  // These two lists show stored modules alone, so the catalog gives them no rows; it still serves
  // their search for updates.
  if (!in.is(ModuleListKind::installed) && !in.is(ModuleListKind::managed)) {
    for (const CatalogEntry& entry : in.catalog.entries) {
      const bool active = in.is_active(entry);
      if (!wanted(entry)) continue;
      // A pre-release appears in the catalog list only while it is the active version.
      if (in.is(ModuleListKind::catalog) && !entry.manifest.version.pre.empty() && !active)
        continue;
      from_catalog.insert(entry.module_ref.id);
      offer(in, rows, {&entry, active});
    }
  }
  for (const CatalogEntry& entry : in.snapshot.entries) {
    const bool active = in.is_active(entry);
    if (!wanted(entry)) continue;
    // A stored version joins the catalog list only if it is active and the catalog gave a
    // candidate for the same module. An active version no longer in the catalog thus still
    // competes for its module's row.
    if (in.is(ModuleListKind::catalog) && (!active || !from_catalog.contains(entry.module_ref.id)))
      continue;
    offer(in, rows, {&entry, active});
  }
  return rows;
}

// Modules without an active version whose stored versions may all go.
Result<std::set<ModuleId>> removable_set(const ListInputs& in, vorlane_host::Host& engine) {
  // The other lists get an empty set, so their rows all say that they are not removable.
  if (!in.is(ModuleListKind::managed)) return std::set<ModuleId>{};
  const bool some_inactive = std::ranges::any_of(in.snapshot.entries, [&](const auto& entry) {
    return !in.snapshot.active.contains(entry.module_ref.id);
  });
  // With an active version for every stored module there is no candidate for removal, and the read
  // of the jobs' references is spared.
  if (!some_inactive) return std::set<ModuleId>{};
  VORLANE_ASSIGN_OR_RETURN(auto job_refs, engine.durable_module_refs());
  return in.manager.removable_modules(in.snapshot, job_refs);
}

// Outside the managed list an update is shown on the active row alone, so that older stored
// versions of the module do not each announce it.
std::optional<std::string> row_update(const ListInputs& in, const Candidate& candidate) {
  if (!in.is(ModuleListKind::managed) && !candidate.active) return std::nullopt;
  auto update = update_version(in, candidate.entry->module_ref, candidate.active);
  if (!update) return std::nullopt;
  return update->text();
}

Result<ModuleRow> build_row(const ListInputs& in, const Candidate& candidate,
                            const std::set<ModuleId>& removable) {
  const CatalogEntry& entry = *candidate.entry;
  // No info means that the manager has no record of this version: the row then reads "available"
  // and has no publisher.
  VORLANE_ASSIGN_OR_RETURN(auto info, in.manager.version_info(entry.module_ref));
  std::optional<AppError> blocked;
  // An incompatible version keeps its row and carries the reason in `blocked`.
  if (auto fits = Compatibility::check(entry.manifest, in.manager.capabilities()); !fits) {
    blocked = AppError(fits.error());
  }
  std::optional<std::string> update = row_update(in, candidate);
  return ModuleRow{
      .module_ref = entry.module_ref,
      .active = candidate.active,
      .status = info ? info->status : std::string("available"),
      .publisher = info ? std::optional<std::string>(info->signer) : std::nullopt,
      .blocked = std::move(blocked),
      .provides = entry.manifest.provides,
      .update_available = update.has_value(),
      .update_version = std::move(update),
      .description = entry.manifest.description,
      .removable = removable.contains(entry.module_ref.id),
  };
}

// The key after which the page starts, from the request's cursor.
Result<std::optional<std::string>> cursor_key(const ListInputs& in) {
  if (!in.request.cursor) return std::optional<std::string>();
  const std::string& cursor = *in.request.cursor;
  // The revision text holds no bar, so the first one ends it and the key may contain others.
  // "7:3:12:Some(Managed)|abc" gives the key "abc".
  const auto bar = cursor.find('|');
  if (bar == std::string::npos) {
    return std::unexpected(operations_error("invalid_cursor", "Некорректная страница"));
  }
  // Keys are only meaningful within the list they were cut from. A changed revision or a cursor of
  // another kind is refused, since going on could skip or repeat rows.
  if (cursor.substr(0, bar) != in.revision) {
    return std::unexpected(
        operations_error("cursor_stale", "Список модулей изменился; обновите его"));
  }
  return std::optional<std::string>(cursor.substr(bar + 1));
}

// The unfiltered managed list already has a row for each stored module, inactive ones included, so
// its answers are reused and the resolver is not run again. Other lists may lack active modules or
// be narrowed to one, so there the whole active set is asked, whatever the filter.
bool any_update(const ListInputs& in, const std::map<std::string, ModuleRow>& rows) {
  if (in.is(ModuleListKind::managed) && !in.request.module_id) {
    return std::ranges::any_of(rows, [](const auto& item) { return item.second.update_available; });
  }
  return std::ranges::any_of(in.snapshot.active, [&](const auto& item) {
    return update_version(in, item.second, true).has_value();
  });
}

void fill_page(ModulePage& page, const std::map<std::string, ModuleRow>& rows,
               const std::optional<std::string>& after) {
  // upper_bound starts strictly after the key, so the last row of the page before is not repeated.
  auto from = after ? rows.upper_bound(*after) : rows.begin();
  for (; from != rows.end(); ++from) {
    // Checked before a row is added, and only while a row is left. A list that ends exactly at a
    // full page therefore gets no next cursor.
    if (page.items.size() == kModulePageRows) {
      // The cursor names the last row already on the page. It reads page.revision, which must be
      // set before this call.
      page.next_cursor = page.revision + "|" + std::prev(from)->first;
      return;
    }
    page.items.push_back(from->second);
  }
}

// A snapshot or inventory that cannot be read fails the list, while a catalog error is kept beside
// the data.
Result<ListInputs> read_inputs(const Manager& manager, const ModulePageRequest& request) {
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, manager.snapshot());
  ListInputs in{manager, request, std::move(snapshot), {}, std::nullopt, {}};
  if (auto catalog = manager.catalog()) {
    in.catalog = std::move(*catalog);
  } else {
    in.catalog_error = std::move(catalog).error();
  }
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t inventory, manager.inventory_revision());
  // Built last, as it needs the revisions of both the snapshot and the catalog. After a catalog
  // error it uses the revision of the empty catalog.
  in.revision =
      revision_text(in.snapshot.revision, inventory, in.catalog.revision, request.include);
  return in;
}

}  // namespace

// Rows are built for the whole list, not just for the page asked for, so an error in a row outside
// the page fails the request too.
Result<ModulePage> ModuleOperations::list(const ModulePageRequest& request) const {
  VORLANE_ASSIGN_OR_RETURN(ListInputs in, read_inputs(manager(), request));
  VORLANE_ASSIGN_OR_RETURN(auto removable, removable_set(in, ui_service_->desktop().host()));
  std::map<std::string, ModuleRow> rows;
  for (const auto& [key, candidate] : merged_candidates(in)) {
    VORLANE_ASSIGN_OR_RETURN(ModuleRow row, build_row(in, candidate, removable));
    rows.emplace(key, std::move(row));
  }
  // After the rows, so that their errors win over a bad cursor.
  VORLANE_ASSIGN_OR_RETURN(auto after, cursor_key(in));
  ModulePage page;
  page.revision = in.revision;
  page.registry_revision = in.snapshot.revision;
  page.catalog_error = std::move(in.catalog_error);
  page.updates_available = any_update(in, rows);
  fill_page(page, rows, after);
  return page;
}

}  // namespace vorlane_desktop::module_operations
