/*
 * Decides which installed module versions may be used and which may be removed. Acquiring a lease
 * and listing removable modules both hold removal_gate_ from their first registry read to their
 * result, so neither can interleave with the other. The setters for durable and Core recovery refs
 * take the same gate first and the field's own mutex second; new code must keep that order.
 * check_removal does not take the gate itself.
 */
#include <map>
#include <utility>
#include <vector>

#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/error.hpp"
#include "vorlane_modules/installer/module_manager.hpp"

namespace vorlane_modules::installer {

using vorlane_model::error::Result;

Result<leases::ModuleLease> ModuleManager::acquire(const ModuleRef& ref) const {
  std::lock_guard gate(removal_gate_);
  VORLANE_ASSIGN_OR_RETURN(auto status, db()->status(ref));
  if (status != "installed")
    return std::unexpected(
        error("module_version_unavailable", "Установленная версия модуля недоступна"));
  // The lambda limits trust_mutex_ to the verification, so it is already released when the lease
  // is taken, while removal_gate_ stays held throughout.
  auto verified = [&] {
    std::lock_guard trust(trust_mutex_);
    return store_.verify_installed(ref, trust_, capabilities_);
  }();
  // Missing files give the same error code as a version that is not marked installed; other
  // verification errors reach the caller unchanged.
  if (!verified && verified.error().code == "file_not_found")
    return std::unexpected(
        error("module_version_unavailable", "Файлы закреплённой версии модуля отсутствуют"));
  if (!verified) return std::unexpected(std::move(verified).error());
  return leases_.acquire(ref, verified->root);
}

Result<ModuleManager::CatalogEntry> ModuleManager::cache_package(
    const std::filesystem::path& package) const {
  auto trust = trusted()->clone();
  // The cached copy is what later plans use, so the signer is that file's.
  VORLANE_ASSIGN_OR_RETURN(auto cached, store_.cache_local(package, trust, capabilities_));
  VORLANE_TRY(db()->save_cached(cached.entry, cached.signer));
  // The entry can be moved out only now, because save_cached still reads it.
  return std::move(cached.entry);
}

Result<void> ModuleManager::check_removal(std::span<const CatalogEntry> entries,
                                          const RefSet& host_refs) const {
  std::lock_guard pinned(core_recovery_mutex_);
  // A Core rollback pin is named even for a version that is also in use.
  for (const auto& entry : entries) {
    if (core_recovery_refs_.contains(entry.module_ref))
      return std::unexpected(error("module_core_recovery_required",
                                   "Версия сохранена для резервной копии и отката Core"));
  }
  // Reached only when no entry is pinned for recovery. One used version refuses the whole span,
  // and an empty span passes.
  for (const auto& entry : entries) {
    if (leases_.contains(entry.module_ref) || host_refs.contains(entry.module_ref))
      return std::unexpected(
          error("module_in_use", "Версия используется задачей или открытой панелью"));
  }
  return {};
}

Result<std::set<ModuleManager::ModuleId>> ModuleManager::removable_modules(
    const registry::RegistrySnapshot& snapshot, const RefSet& host_refs) const {
  std::lock_guard gate(removal_gate_);
  VORLANE_ASSIGN_OR_RETURN(auto all, db()->all_entries());
  std::map<ModuleId, std::vector<CatalogEntry>> inactive;
  for (auto& entry : all) {
    // One active version keeps its module's other versions off the list too.
    if (snapshot.active.contains(entry.module_ref.id)) continue;
    auto id = entry.module_ref.id;
    inactive[id].push_back(std::move(entry));
  }
  std::set<ModuleId> removable;
  for (const auto& [id, versions] : inactive) {
    // With versions 1.0 and 1.1 inactive and 1.1 in host_refs, the module is left out entirely.
    // The reason for the refusal is dropped.
    if (check_removal(versions, host_refs)) removable.insert(id);
  }
  return removable;
}

void ModuleManager::update_durable_refs(const RefSet& refs) const {
  std::lock_guard gate(removal_gate_);
  auto copy = refs;
  std::lock_guard lock(durable_refs_mutex_);
  durable_refs_ = std::move(copy);
}

void ModuleManager::set_core_recovery_refs(RefSet refs) const {
  std::lock_guard gate(removal_gate_);
  std::lock_guard lock(core_recovery_mutex_);
  core_recovery_refs_ = std::move(refs);
}

Result<OperationGuard> ModuleManager::try_pause_updates() const {
  auto guard = operation_lock_.try_acquire();
  if (!guard)
    return std::unexpected(
        error("module_operation_active", "Дождитесь завершения операции модулей"));
  return std::move(*guard);
}

}  // namespace vorlane_modules::installer
