#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "vorlane_http/client_options.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_contracts/manifest/module_catalog_snapshot.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/manifest/module_operation_records.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/manifest/module_set.hpp"
#include "vorlane_module_contracts/manifest/update_plan.hpp"
#include "vorlane_modules/catalog/catalog_limits.hpp"
#include "vorlane_modules/catalog/verified_module_catalog.hpp"
#include "vorlane_modules/download/download_policy.hpp"
#include "vorlane_modules/installer/locked.hpp"
#include "vorlane_modules/installer/module_probe.hpp"
#include "vorlane_modules/installer/operation_lock.hpp"
#include "vorlane_modules/installer/space_estimate.hpp"
#include "vorlane_modules/leases/lease_registry.hpp"
#include "vorlane_modules/leases/module_lease.hpp"
#include "vorlane_modules/registry/registry.hpp"
#include "vorlane_modules/registry/registry_records.hpp"
#include "vorlane_modules/store/store.hpp"
#include "vorlane_modules/trust/trust_store.hpp"

namespace vorlane_modules::installer {

// The one owner of a module root, opened once per run and shared through a
// std::shared_ptr until the process ends. Every module operation goes
// through it: leases and metadata checks for the module UI host and the
// worker runtime, snapshots, plans and operations for the module operations
// service, the pause, release checks and pins of the Core update, and the
// job references of the library engine.
//
// Every method may be called from any thread and blocks its caller; those
// that may wait long take a CancelToken. Errors are AppError values built
// with vorlane_modules::error, besides those of the store, registry, trust
// store and verification that pass through.
//
// Locks, in the order they are taken (never the reverse):
//   1. operation_lock_: one module operation at a time (installation,
//      rollback, removal, the Core update's pause); taken outside all below
//      and held across downloads and probes. No method of the checks and
//      queries waits for it.
//   2. removal_gate_: serialises acquire, removable_modules, removal and the
//      replacement of the two reference sets, so that nothing is leased or
//      pinned between a removal's check and its deletion.
//   3. at most one of registry_mutex_, trust_mutex_, durable_refs_mutex_,
//      core_recovery_mutex_ at a time (held for one statement or one copy).
//   4. the lease table's own mutex, innermost (inside core_recovery_mutex_
//      in check_removal, inside removal_gate_ in acquire).
// std::mutex has no poisoning: a holder that ended abnormally cannot leave
// a lock unusable.
class ModuleManager {
 public:
  using CatalogEntry = vorlane_module_contracts::manifest::CatalogEntry;
  using CoreCapabilities = vorlane_module_contracts::compatibility::CoreCapabilities;
  using ModuleId = vorlane_module_contracts::manifest::ModuleId;
  using ModuleRef = vorlane_module_contracts::manifest::ModuleRef;
  using ModuleSet = vorlane_module_contracts::manifest::ModuleSet;
  using UpdatePlan = vorlane_module_contracts::manifest::UpdatePlan;
  using ActivationReceipt = vorlane_module_contracts::manifest::ActivationReceipt;
  using CancelToken = vorlane_model::import::CancelToken;
  using RefSet = std::set<ModuleRef>;
  template <class T>
  using Result = vorlane_model::error::Result<T>;

  // Opens `root` (created when missing): the store's folders, the exclusive
  // lock of `manager.lock` taken without waiting (`module_registry_in_use`
  // "Registry уже открыт другим экземпляром Vorlane" when another manager of
  // this or another process holds it), registry.sqlite, the stored trust
  // documents replayed onto `trust` and saved back, then the recovery of
  // operations a previous run left unfinished, and last the clearing of
  // what only an unfinished operation could have left: everything under
  // `staging/` and the `.part` and `.tmp*` files of `downloads/`. The first
  // failure is returned and nothing stays locked. Called once, from the
  // start-up thread.
  [[nodiscard]] static Result<std::shared_ptr<ModuleManager>> open(
      const std::filesystem::path& root, trust::TrustStore trust, CoreCapabilities capabilities);

  ModuleManager(const ModuleManager&) = delete;
  ModuleManager& operator=(const ModuleManager&) = delete;
  ~ModuleManager();

  // ---- members reached directly ----
  [[nodiscard]] const store::Store& store() const { return store_; }
  [[nodiscard]] const CoreCapabilities& capabilities() const { return capabilities_; }
  [[nodiscard]] const download::DownloadPolicy& download_policy() const { return download_policy_; }
  [[nodiscard]] const leases::LeaseRegistry& leases() const { return leases_; }
  [[nodiscard]] const OperationLock& operation_lock() const { return operation_lock_; }

  // ---- guards and plain queries ----
  // The trust store and the registry, locked for as long as the guard lives.
  [[nodiscard]] Locked<trust::TrustStore> trusted() const;
  [[nodiscard]] Locked<registry::Registry> db() const;
  [[nodiscard]] Result<registry::RegistrySnapshot> snapshot() const;
  [[nodiscard]] Result<std::optional<registry::VersionInfo>> version_info(
      const ModuleRef& ref) const;
  [[nodiscard]] Result<std::uint64_t> inventory_revision() const;
  [[nodiscard]] Result<std::optional<ModuleRef>> active_reference(const ModuleId& id) const;
  [[nodiscard]] std::uint64_t trust_revision() const;
  // `module_operation_missing` "Операция модулей не найдена" without a row.
  [[nodiscard]] Result<vorlane_module_contracts::manifest::ModuleOperationSnapshot> get_operation(
      std::string_view operation_id) const;
  // The stored catalog verified again with today's trust (revision 0 and no
  // entries when none was stored).
  [[nodiscard]] Result<vorlane_module_contracts::manifest::ModuleCatalogSnapshot> catalog() const;

  // ---- checks and plans (they change nothing, except cache_package) ----
  // Whether `set` may become active; the first failed rule:
  //   module_resolver_limit       "Слишком много активных модулей" (over 128)
  //   module_ref_invalid          "Ключ активного набора не совпадает с ModuleRef"
  //   module_version_unavailable  "Версия набора не сохранена"
  //   a compatibility rejection
  //   invalid_version_range       "Некорректная зависимость"
  //   module_dependency_conflict  "Набор содержит несовместимые зависимости"
  //   module_dependency_cycle     "В наборе найден цикл зависимостей"
  [[nodiscard]] Result<void> validate_set(const ModuleSet& set) const;
  // `module_version_unavailable` "Нет metadata для оценки места" for a
  // version to extract that neither the plan's downloads nor the registry
  // describe; `module_oversize` "Размер установки превышен" on overflow.
  [[nodiscard]] Result<ModuleSpaceEstimate> estimate_space(const UpdatePlan& plan) const;
  // The plan that takes `module_id` out of the active set; with `cascade`
  // every active module whose dependencies then go missing leaves too.
  [[nodiscard]] Result<UpdatePlan> plan_disable(const ModuleId& module_id, bool cascade) const;
  // Admits a local package into the cache (not activated) and records it as
  // cached; an installed version stays installed.
  [[nodiscard]] Result<CatalogEntry> cache_package(const std::filesystem::path& package) const;
  // Refuses the removal of `entries` with `module_core_recovery_required`
  // "Версия сохранена для резервной копии и отката Core" when any is pinned
  // for a Core rollback (tested over all first), else `module_in_use`
  // "Версия используется задачей или открытой панелью" when any is leased
  // or among `host_refs`.
  [[nodiscard]] Result<void> check_removal(std::span<const CatalogEntry> entries,
                                           const RefSet& host_refs) const;
  // The modules outside the snapshot's active set all of whose stored
  // versions pass check_removal.
  [[nodiscard]] Result<std::set<ModuleId>> removable_modules(
      const registry::RegistrySnapshot& snapshot, const RefSet& host_refs) const;
  // A lease on an installed version whose folder verifies in full:
  // `module_version_unavailable` "Установленная версия модуля недоступна"
  // unless its status is "installed", "Файлы закреплённой версии модуля
  // отсутствуют" when its files are missing; other verification errors pass.
  [[nodiscard]] Result<leases::ModuleLease> acquire(const ModuleRef& ref) const;

  // ---- reference sets and the pause ----
  // The versions stored library jobs still need; removal refuses with
  // `module_recovery_pending` until the first call.
  void update_durable_refs(const RefSet& refs) const;
  // The versions kept for the rollback of a Core update.
  void set_core_recovery_refs(RefSet refs) const;
  // The operation lock without waiting, held until the guard goes;
  // `module_operation_active` "Дождитесь завершения операции модулей" while
  // an operation holds it (or waits for it).
  [[nodiscard]] Result<OperationGuard> try_pause_updates() const;

  // ---- release checks ----
  // An installed version's module.json and module.sig for a UI session;
  // returns the trust revision they passed under.
  //   module_manifest_invalid  "Метаданные модуля слишком велики"
  //                            (signature over 4,096 or manifest over 1,048,576 bytes)
  //   module_artifact_revoked  "Этот пакет модуля отозван"
  //   module_ref_mismatch      "Метаданные не соответствуют ModuleRef"
  [[nodiscard]] Result<std::uint64_t> authorize_metadata(const ModuleRef& ref,
                                                         std::string_view manifest,
                                                         std::string_view signature) const;
  // `core_descriptor_invalid` "Descriptor Core слишком велик" over 1 MiB;
  // then strict JSON and the signature under the Core tag.
  [[nodiscard]] Result<void> verify_core_release(std::string_view descriptor,
                                                 std::string_view signature) const;
  // `module_artifact_revoked` "Этот пакет модуля отозван" for a revoked hash.
  [[nodiscard]] Result<void> check_release_artifact(std::string_view sha256_hex) const;

  // ---- catalog refresh (blocking) ----
  // Fetches the catalog and then its detached signature (never asked for
  // when the catalog fails) with a client of its own, made from `defaults`
  // with redirects off and a total time-out of 15 s per request, and hands
  // both to accept_catalog. No module lock is held while fetching.
  //   module_catalog_download_failed  "Не удалось создать загрузчик каталога"
  // besides the errors of fetch_small and of accept_catalog.
  [[nodiscard]] Result<catalog::VerifiedModuleCatalog> fetch_catalog(
      std::string_view url, std::string_view signature_url, const CancelToken& cancel,
      vorlane_http::ClientOptions defaults = {}) const;
  // Under the operation lock: checks the pair with a copy of the trust store
  // against the stored catalog (its revision and digest) and stores it in
  // place of the old pair. A stored catalog that no longer reads is checked
  // against nothing, as on a first refresh, and replaced: otherwise no
  // refresh could ever store a catalog again. A failure stores nothing.
  // The lock is waited for at most `lock_wait`; past it (an operation or a
  // prepared Core update holds it) `module_operation_active` "Дождитесь
  // завершения операции модулей".
  [[nodiscard]] Result<catalog::VerifiedModuleCatalog> accept_catalog(
      std::string_view catalog, std::string_view signature,
      std::chrono::milliseconds lock_wait = catalog::kCatalogLockWait) const;

  // ---- installation and removal (blocking; defined with the installer) ----
  // Waits for the operation lock (a cancel ends the wait), then runs the
  // plan under a new random operation id.
  [[nodiscard]] Result<ActivationReceipt> apply_update(const UpdatePlan& plan,
                                                       std::shared_ptr<ModuleProbe> probe,
                                                       const CancelToken& cancel) const;
  // The same under `operation_id`, which must be a UUID
  // (`module_operation_invalid` "Некорректный ID операции" before the lock).
  [[nodiscard]] Result<ActivationReceipt> apply_update_named(std::string_view operation_id,
                                                             const UpdatePlan& plan,
                                                             std::shared_ptr<ModuleProbe> probe,
                                                             const CancelToken& cancel) const;
  // Restores the active set stored for `revision`, never downloading. With
  // `expected_active`, the active set's revision read under the operation
  // lock must still be that one (`module_plan_stale` "Активный набор
  // изменился"), so the set replaced is the one the caller meant to undo.
  [[nodiscard]] Result<ActivationReceipt> rollback(
      std::uint64_t revision, std::shared_ptr<ModuleProbe> probe,
      std::optional<std::uint64_t> expected_active = std::nullopt) const;
  // Runs the plan; the caller already holds the operation lock. Once the
  // registry has committed the next set the answer is its receipt: a
  // failure to record `ready` after that leaves the row `committed`, which
  // the next open settles.
  [[nodiscard]] Result<ActivationReceipt> apply_locked(std::string_view operation_id,
                                                       const UpdatePlan& plan,
                                                       std::shared_ptr<ModuleProbe> probe,
                                                       const CancelToken& cancel) const;
  // Deletes every stored version of a module that is not active, under the
  // operation lock and the removal gate.
  [[nodiscard]] Result<void> remove(const ModuleId& module_id) const;
  // The same for a caller that already holds the operation lock (`held`),
  // so that it can take the engine's writer guard after the lock, in the
  // program's order (see OperationLock).
  [[nodiscard]] Result<void> remove_locked(const OperationGuard& held,
                                           const ModuleId& module_id) const;

 private:
  ModuleManager(vorlane_model::fs::UniqueFd lock_file, store::Store store,
                CoreCapabilities capabilities, trust::TrustStore trust,
                registry::Registry registry);

  [[nodiscard]] Result<bool> drop_orphaned(ModuleSet& next) const;

  // The body of every installation; the operation row exists already.
  [[nodiscard]] Result<ActivationReceipt> install(std::string_view operation_id,
                                                  const UpdatePlan& plan,
                                                  const std::shared_ptr<ModuleProbe>& probe,
                                                  const CancelToken& cancel) const;

  // Declared first, so destroyed last: the lock is given up only after the
  // registry connection has closed.
  vorlane_model::fs::UniqueFd lock_file_;  // <root>/manager.lock, flock(LOCK_EX)
  store::Store store_;
  CoreCapabilities capabilities_;
  download::DownloadPolicy download_policy_;
  leases::LeaseRegistry leases_;
  OperationLock operation_lock_;

  mutable std::mutex removal_gate_;  // guards nothing; see the lock order

  mutable std::mutex trust_mutex_;
  mutable trust::TrustStore trust_;  // guarded by trust_mutex_

  mutable std::mutex registry_mutex_;
  mutable registry::Registry registry_;  // guarded by registry_mutex_

  mutable std::mutex durable_refs_mutex_;
  mutable std::optional<RefSet> durable_refs_;  // guarded by durable_refs_mutex_

  mutable std::mutex core_recovery_mutex_;
  mutable RefSet core_recovery_refs_;  // guarded by core_recovery_mutex_
};

}  // namespace vorlane_modules::installer
