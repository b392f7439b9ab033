#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "vorlane_host/host/channel.hpp"
#include "vorlane_host/host/job_events.hpp"
#include "vorlane_host/host/profile_handle.hpp"
#include "vorlane_host/host/registered_source.hpp"
#include "vorlane_host/jobs/stored_job.hpp"
#include "vorlane_host/jobs/work.hpp"
#include "vorlane_host/leases/lease_registry.hpp"
#include "vorlane_host/recovery/package_checks.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/jobs/job_stage.hpp"
#include "vorlane_model/jobs/job_unit.hpp"
#include "vorlane_module_contracts/worker/import_executor.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_storage/catalog/catalog.hpp"
#include "vorlane_storage/package/package_store.hpp"
#include "vorlane_storage/user_data/user_data.hpp"

namespace vorlane_host {

// The one module whose imports run even with the DSL import switched off.
inline constexpr std::string_view kMdxImporterId = "ru.brindlow.import.mdx";

struct TypoWake {};

// The shared state of one open engine: its stores, locks, tables and flags.
// Built once by `Host::open_prepared`, then shared by the engine object, its two
// threads, every article reader and every running export; the profile lock
// descriptors close when the last holder lets it go.
//
// Lock order, the one order of the whole engine (a lock is only taken while
// holding locks that come before it):
//   1. `writer_mutex`   the writer guard: held by every library write to its
//                       end; refused while writes are paused.
//   2. `worker_mutex`   held by the job worker for a whole job; tried
//                       without waiting by the update pauses and relocation,
//                       waited for by the clean-up.
//   3. `snapshot_mutex` the catalog snapshot (shared for reads).
//   4. `job_mutex`      every read-modify-write of a stored job, and the
//                       emission of its event.
//   5. `user_mutex`, `typo_refresh_mutex` (never held together).
//   6. leaf locks, released before any other engine lock is taken:
//      `running_mutex`, `sources_mutex`, `failed_mutex`, `backlog_mutex`,
//      the event hub, the lease registry, the channels, and the catalog's and
//      index's own connection locks.
// `cancel_job` cancels a running job's token under the leaf lock of
// `running` before it waits for the writer guard, so a clean-up that holds
// the guard while it waits for that job never keeps the user from stopping
// it. std::mutex has no poisoning: a thread that fails while holding a lock
// unwinds and releases it, and the next holder goes on.
class Inner {
 public:
  Inner(ProfileHandle profile, vorlane_storage::package::PackageStore packages,
        std::shared_ptr<vorlane_storage::catalog::Catalog> catalog,
        std::shared_ptr<vorlane_search::index::SearchIndex> search_index,
        vorlane_storage::user_data::UserData user_data,
        vorlane_storage::catalog::CatalogSnapshot snapshot, bool dsl_import_enabled,
        std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> executor);

  using Change = std::function<vorlane_model::error::Result<void>(jobs::StoredJob&)>;

  // ---- stored jobs ----
  // `<root>/staging/<job id>` after checking the id; nothing is created.
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> job_root(
      std::string_view job_id) const;
  // Takes no lock.
  [[nodiscard]] vorlane_model::error::Result<jobs::StoredJob> load_job(
      std::string_view job_id) const;
  // Each of these takes `job_mutex` itself; the caller must not hold it.
  [[nodiscard]] vorlane_model::error::Result<void> stage(std::string_view job_id,
                                                         vorlane_model::jobs::JobStage stage,
                                                         std::uint64_t completed,
                                                         std::optional<std::uint64_t> total,
                                                         vorlane_model::jobs::JobUnit unit);
  [[nodiscard]] vorlane_model::error::Result<jobs::StoredJob> update_job(std::string_view job_id,
                                                                         const Change& change);
  // With a batch: the record and the batch in one transaction. Without: the
  // record, and the job's archive emptied.
  [[nodiscard]] vorlane_model::error::Result<jobs::StoredJob> update_job_with_diagnostics(
      std::string_view job_id, const Change& change,
      const std::optional<vorlane_storage::catalog::DiagnosticBatch>& batch);
  // Saves a changed record under the caller's hold of `job_mutex`: sequence
  // +1, the error's job id set, stored, emitted.
  [[nodiscard]] vorlane_model::error::Result<void> save_locked(
      jobs::StoredJob& job, const std::optional<vorlane_storage::catalog::DiagnosticBatch>* batch);

  void emit(const vorlane_model::jobs::JobSnapshot& snapshot) { events.emit(snapshot); }

  // ---- gates ----
  // The held writer guard, or core_update_prepared while writes are paused.
  [[nodiscard]] vorlane_model::error::Result<std::unique_lock<std::mutex>> writer_guard();
  // Cancels a running typo refresh and wakes the typo thread.
  void refresh_typos();
  // capability_unavailable "Импорт DSL отключён" for any binding but one to
  // the MDX importer while the DSL import is off.
  [[nodiscard]] vorlane_model::error::Result<void> check_import_enabled(
      const vorlane_module_contracts::manifest::ImportBinding& binding) const;

  // ---- the queue ----
  // Registers the job's token and offers `Run` without waiting. job_running
  // when the job is already queued; queue_full (also recorded on the job)
  // when the queue has no room.
  [[nodiscard]] vorlane_model::error::Result<void> enqueue(const std::string& job_id);
  // Jobs found at opening that did not fit into the queue: their tokens are
  // registered, and the worker queues them as it frees room.
  void enqueue_later(const std::string& job_id);
  void refill_from_backlog();
  // A job whose final failure could not be saved: shown as failed from
  // memory until the next opening's recovery records it.
  void remember_failed(jobs::StoredJob job);
  [[nodiscard]] std::optional<jobs::StoredJob> failed_in_memory(std::string_view job_id) const;
  // Stores the failure kept in memory for the job, if any, and forgets it,
  // so that whoever acts on the job next finds it failed in the catalog too.
  // Takes `job_mutex` itself; a failing save keeps the memory copy.
  [[nodiscard]] vorlane_model::error::Result<void> store_remembered_failure(
      std::string_view job_id);

  // ---- immutable ----
  const std::filesystem::path root;
  const vorlane_storage::package::PackageStore packages;
  const std::shared_ptr<vorlane_storage::catalog::Catalog> catalog;
  const std::shared_ptr<vorlane_search::index::SearchIndex> search_index;
  const std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> executor;
  const std::shared_ptr<leases::LeaseRegistry> leases;
  const bool dsl_import_enabled;
  const std::shared_ptr<BoundedChannel<TypoWake>> typo_wake;
  const std::shared_ptr<BoundedChannel<jobs::Work>> queue;

  // ---- locks, in the order above, each with what it guards ----
  std::mutex writer_mutex;
  bool writes_paused = false;                    // guarded by writer_mutex
  std::atomic<bool> writes_paused_hint{false};   // mirror, read without the lock
  std::atomic<std::uint64_t> active_exports{0};  // raised and read under writer_mutex

  std::mutex worker_mutex;  // no data

  std::shared_mutex snapshot_mutex;
  vorlane_storage::catalog::CatalogSnapshot snapshot;  // guarded by snapshot_mutex

  std::mutex job_mutex;  // no data

  std::mutex user_mutex;
  vorlane_storage::user_data::UserData user_data;  // guarded by user_mutex

  std::mutex typo_refresh_mutex;
  std::optional<vorlane_model::import::CancelToken> typo_refresh;  // guarded by it

  mutable std::mutex running_mutex;
  std::unordered_map<std::string, vorlane_model::import::CancelToken> running;  // guarded

  std::mutex sources_mutex;
  std::map<std::string, RegisteredSource> registered_sources;  // guarded by sources_mutex

  JobEventHub events;

  // Filled by the opening's recovery, run by the job worker and by article
  // readers; its own lock is a leaf, and a check runs holding no engine lock.
  recovery::PackageChecks package_checks;

 private:
  mutable std::mutex failed_mutex;
  std::map<std::string, jobs::StoredJob, std::less<>> failed_;  // guarded by failed_mutex
  std::mutex backlog_mutex;
  std::deque<std::string> backlog_;  // guarded by backlog_mutex

  ProfileHandle profile_;  // the lock descriptors; closed with Inner
};

}  // namespace vorlane_host
