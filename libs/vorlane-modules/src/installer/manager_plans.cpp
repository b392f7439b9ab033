/*
 * Computes and checks sets of active modules without writing to the registry. Disabling starts
 * from the registry's snapshot, takes the module out, optionally lets drop_orphaned remove what
 * depended on it, and returns a plan only if validate_set accepts the remainder. The space
 * estimate works on a finished plan and adds up downloads, folders still to be unpacked and a
 * margin, with every addition checked for overflow.
 */
#include <map>
#include <utility>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_module_contracts/compatibility/compatibility.hpp"
#include "vorlane_module_contracts/semver/version_requirement.hpp"
#include "vorlane_modules/error.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/resolver/dependency_cycle.hpp"

namespace vorlane_modules::installer {

namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_module_contracts::compatibility::Compatibility;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_contracts::manifest::ModuleSet;
using vorlane_module_contracts::manifest::UpdatePlan;
using vorlane_module_contracts::semver::VersionRequirement;

// The most modules an active set may hold.
constexpr std::size_t kMaxActiveModules = 128;

AppError dependency_conflict() {
  return error("module_dependency_conflict", "Набор содержит несовместимые зависимости");
}

// Every dependency of `manifest` is in `set` at a version it admits.
Result<void> check_dependencies(const ModuleManifestV1& manifest, const ModuleSet& set) {
  for (const auto& [id, text] : manifest.dependencies) {
    auto requirement = VersionRequirement::parse(text);
    if (!requirement)
      return std::unexpected(error("invalid_version_range", "Некорректная зависимость"));
    auto found = set.find(id);
    // An absent dependency and one at a version outside the range give the same error.
    if (found == set.end() || !requirement->matches(found->second.version))
      return std::unexpected(dependency_conflict());
  }
  return {};
}

Result<std::uint64_t> add_checked(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  // The builtin reports a wrapped sum instead of returning it: 2^64-1 plus 1 would wrap to 0 and
  // pass for a tiny size, so it becomes module_oversize.
  if (__builtin_add_overflow(a, b, &sum))
    return std::unexpected(error("module_oversize", "Размер установки превышен"));
  return sum;
}

Result<std::uint64_t> declared_bytes(const ModuleManifestV1& manifest) {
  std::uint64_t total = 0;
  for (const auto& file : manifest.files) {
    VORLANE_ASSIGN_OR_RETURN(total, add_checked(total, file.bytes));
  }
  return total;
}

// The pointer refers into plan.downloads and is valid only while that plan lives and its list is
// unchanged. Null means the plan does not download this version.
const CatalogEntry* download_of(const UpdatePlan& plan, const ModuleRef& ref) {
  for (const auto& entry : plan.downloads)
    if (entry.module_ref == ref) return &entry;
  return nullptr;
}

}  // namespace

// One cascade pass over `next` as it stood when the pass began: a module
// leaves as soon as one of its dependency ids is gone, so later modules of
// the same pass already see that. Only the presence of the ids counts; a
// version the registry does not describe stays.
Result<bool> ModuleManager::drop_orphaned(ModuleSet& next) const {
  bool removed = false;
  // The loop walks a copy because it erases from `next`. Say a needs b, b needs c, and c is gone:
  // if a is visited first it stays, since b is still present, and leaves only in the following
  // pass, after b has been erased in this one.
  const ModuleSet pass = next;
  for (const auto& [id, ref] : pass) {
    VORLANE_ASSIGN_OR_RETURN(auto entry, db()->entry(ref));
    if (!entry) continue;
    for (const auto& dependency : entry->manifest.dependencies) {
      if (next.contains(dependency.first)) continue;
      next.erase(id);
      removed = true;
      break;
    }
  }
  return removed;
}

Result<void> ModuleManager::validate_set(const ModuleSet& set) const {
  if (set.size() > kMaxActiveModules)
    return std::unexpected(error("module_resolver_limit", "Слишком много активных модулей"));
  auto registry = db();
  std::map<ModuleId, CatalogEntry> entries;
  for (const auto& [key, ref] : set) {
    // The checks below look modules up by key but test the version in the ref, so the two must
    // name the same module.
    if (key != ref.id)
      return std::unexpected(
          error("module_ref_invalid", "Ключ активного набора не совпадает с ModuleRef"));
    VORLANE_ASSIGN_OR_RETURN(auto entry, registry->entry(ref));
    if (!entry)
      return std::unexpected(error("module_version_unavailable", "Версия набора не сохранена"));
    auto compatible = Compatibility::check(entry->manifest, capabilities_);
    if (!compatible) return std::unexpected(AppError(std::move(compatible).error()));
    VORLANE_TRY(check_dependencies(entry->manifest, set));
    entries.emplace(key, std::move(*entry));
  }
  // Cycles can be judged only once all manifests are collected. By then each dependency is known
  // to be in the set at an admitted version.
  if (resolver::has_cycle(entries))
    return std::unexpected(error("module_dependency_cycle", "В наборе найден цикл зависимостей"));
  return {};
}

Result<ModuleSpaceEstimate> ModuleManager::estimate_space(const UpdatePlan& plan) const {
  std::uint64_t unpacked = 0;
  for (const auto& [id, ref] : plan.next) {
    VORLANE_ASSIGN_OR_RETURN(auto folder, store_.version(ref));
    // An existing folder adds nothing to the estimate. Any failing stat counts the version as
    // still to be unpacked.
    if (vorlane_model::fs::file_system().stat(folder)) continue;  // already extracted
    std::optional<ModuleManifestV1> manifest;
    // The plan's own manifest comes first, so the registry is asked only about versions the plan
    // does not download.
    if (const auto* download = download_of(plan, ref)) {
      manifest = download->manifest;
    } else {
      VORLANE_ASSIGN_OR_RETURN(auto entry, db()->entry(ref));
      if (!entry)
        return std::unexpected(
            error("module_version_unavailable", "Нет metadata для оценки места"));
      manifest = std::move(entry->manifest);
    }
    VORLANE_ASSIGN_OR_RETURN(auto bytes, declared_bytes(*manifest));
    VORLANE_ASSIGN_OR_RETURN(unpacked, add_checked(unpacked, bytes));
  }
  VORLANE_ASSIGN_OR_RETURN(auto payload, add_checked(plan.download_bytes, unpacked));
  // Archives and unpacked files are counted together: 10 bytes to download and 30 to unpack need
  // 40 plus kSpaceMarginBytes. With everything already extracted, the download and the margin
  // remain.
  VORLANE_ASSIGN_OR_RETURN(auto total, add_checked(payload, kSpaceMarginBytes));
  return ModuleSpaceEstimate{plan.download_bytes, unpacked, total};
}

Result<UpdatePlan> ModuleManager::plan_disable(const ModuleId& module_id, bool cascade) const {
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, db()->snapshot());
  ModuleSet next = snapshot.active;
  next.erase(module_id);
  // Passes repeat until one removes nothing. Each further pass costs at least one module, so the
  // loop ends. Without cascade no pass runs, and validate_set refuses the plan if a remaining
  // module still needs the disabled one.
  for (bool removed = cascade; removed;) {
    VORLANE_ASSIGN_OR_RETURN(removed, drop_orphaned(next));
  }
  VORLANE_TRY(validate_set(next));
  UpdatePlan plan;
  plan.base_revision = snapshot.revision;
  plan.previous = std::move(snapshot.active);
  // `reused` has to be filled before `next` is moved into the plan. Disabling adds no downloads,
  // so all the remaining versions are listed here.
  for (const auto& [id, ref] : next) plan.reused.push_back(ref);
  plan.next = std::move(next);
  return plan;
}

}  // namespace vorlane_modules::installer
