// Removal of every stored version of a module that is not active.
#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/error.hpp"
#include "vorlane_modules/installer/module_manager.hpp"

namespace vorlane_modules::installer {
namespace {

using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::CatalogEntry;

// The list is taken by value and filtered in place. An id with no stored entry gives an empty
// list, which leaves the removal loop nothing to do.
std::vector<CatalogEntry> versions_of(std::vector<CatalogEntry> all,
                                      const ModuleManager::ModuleId& module_id) {
  std::erase_if(all, [&](const CatalogEntry& entry) { return entry.module_ref.id != module_id; });
  return all;
}

}  // namespace

// The token is local and no one cancels it, so it cannot cut the wait for the operation lock
// short. The guard stays alive until remove_locked returns.
Result<void> ModuleManager::remove(const ModuleId& module_id) const {
  const CancelToken never;
  VORLANE_ASSIGN_OR_RETURN(OperationGuard held, operation_lock_.acquire(never));
  return remove_locked(held, module_id);
}

Result<void> ModuleManager::remove_locked(const OperationGuard& held,
                                          const ModuleId& module_id) const {
  if (!held.holds()) {
    return std::unexpected(
        error("module_operation_active", "Дождитесь завершения операции модулей"));
  }
  std::lock_guard gate(removal_gate_);
  std::optional<RefSet> host_refs;
  {
    // Copied under its own mutex, which is released before the registry is read. A missing set
    // means the references are still unknown and stops the removal, while a set that is present
    // but empty goes on to check_removal.
    std::lock_guard lock(durable_refs_mutex_);
    host_refs = durable_refs_;
  }
  if (!host_refs) {
    return std::unexpected(error("module_recovery_pending", "Сначала восстановите ссылки задач"));
  }
  VORLANE_ASSIGN_OR_RETURN(registry::RegistrySnapshot current, snapshot());
  if (current.active.contains(module_id)) {
    return std::unexpected(error("module_enabled", "Перед удалением отключите модуль"));
  }
  VORLANE_ASSIGN_OR_RETURN(std::vector<CatalogEntry> all, db()->all_entries());
  const std::vector<CatalogEntry> versions = versions_of(std::move(all), module_id);
  // All versions are checked before the first one is touched, so a refusal here removes nothing. A
  // failure inside the loop returns at once and leaves the versions handled before it removed.
  VORLANE_TRY(check_removal(versions, *host_refs));
  for (const CatalogEntry& entry : versions) {
    // Out of versions/ first, then the row, then the folder's files: a crash
    // in between leaves no row whose folder is half deleted.
    VORLANE_ASSIGN_OR_RETURN(store::RemovedVersion removed, store_.remove(entry.module_ref));
    VORLANE_TRY(db()->delete_version(entry.module_ref));
    VORLANE_TRY(store_.discard(removed));
  }
  return {};
}

}  // namespace vorlane_modules::installer
