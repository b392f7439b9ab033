#include <pthread.h>

#include <system_error>

#include "engine_files.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_host/jobs/worker_loop.hpp"
#include "vorlane_host/maintenance/cleanup_path.hpp"
#include "vorlane_host/maintenance/rebuild.hpp"
#include "vorlane_host/maintenance/typo_worker.hpp"
#include "vorlane_host/recovery/recover.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_module_contracts/worker/run_folder_names.hpp"

namespace vorlane_host {

namespace stdfs = std::filesystem;
using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;

namespace {

constexpr std::string_view kWorkspacePrefix = ".source-";

// One job folder, listed once. The folders of worker runs go: no run is
// going on while the engine opens, so every one was left by a process that
// died mid-run, with whatever the worker had written. A job the catalog
// does not know loses its staged input, and the folder itself when nothing
// else is left in it.
Result<void> sweep_job_folder(vorlane_storage::catalog::Catalog& catalog, const stdfs::path& root,
                              const stdfs::path& folder, const std::string& name) {
  VORLANE_ASSIGN_OR_RETURN(auto entries, files::list(folder));
  bool input = false;
  for (const auto& entry : entries) {
    if (entry.kind != files::EntryKind::directory) continue;
    if (entry.name == "input") {
      input = true;
    } else if (vorlane_module_contracts::wire::is_run_folder_name(entry.name)) {
      VORLANE_TRY(maintenance::remove_checked(root, folder / entry.name));
    }
  }
  if (!input) return {};
  // A damaged job's files are kept with its row; nor is the row read.
  VORLANE_ASSIGN_OR_RETURN(bool known, catalog.job_known(name));
  if (known) return {};
  VORLANE_TRY(maintenance::remove_checked(root, folder / "input"));
  (void)files::remove_empty_folder(folder);
  return {};
}

// Leftovers of an earlier run: workspaces, the folders of worker runs, and
// the inputs of jobs the catalog does not know. Every path is checked from
// the profile root, so a staging folder replaced by a link stops the
// opening instead of emptying the folder the link points to.
Result<void> sweep_staging(vorlane_storage::catalog::Catalog& catalog, const stdfs::path& root) {
  const auto staging = root / "staging";
  VORLANE_ASSIGN_OR_RETURN(bool present, maintenance::checked_cleanup_path(root, staging));
  if (!present) return {};
  VORLANE_ASSIGN_OR_RETURN(auto entries, files::list(staging));
  for (const auto& entry : entries) {
    if (entry.kind != files::EntryKind::directory) continue;
    const auto folder = staging / entry.name;
    if (entry.name.size() >= 8 && entry.name.starts_with(kWorkspacePrefix)) {
      VORLANE_TRY(maintenance::remove_checked(root, folder));
      continue;
    }
    if (!vorlane_model::id::Uuid::parse_any_form(entry.name)) continue;
    VORLANE_TRY(sweep_job_folder(catalog, root, folder, entry.name));
  }
  return {};
}

Result<std::shared_ptr<Inner>> open_inner(
    ProfileHandle profile, bool dsl_import_enabled,
    std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> executor) {
  const auto root = profile.root;
  VORLANE_TRY(files::create_folders(root / "staging"));
  VORLANE_ASSIGN_OR_RETURN(auto opened, vorlane_storage::catalog::Catalog::open(root));
  auto catalog = std::make_shared<vorlane_storage::catalog::Catalog>(std::move(opened));
  VORLANE_TRY(sweep_staging(*catalog, root));
  VORLANE_ASSIGN_OR_RETURN(auto user_data, vorlane_storage::user_data::UserData::open(root));
  VORLANE_ASSIGN_OR_RETURN(auto index, vorlane_search::index::SearchIndex::open_recoverable(root));
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, catalog->snapshot());
  VORLANE_ASSIGN_OR_RETURN(auto packages, vorlane_storage::package::PackageStore::open(root));
  return std::make_shared<Inner>(std::move(profile), std::move(packages), std::move(catalog),
                                 std::move(index), std::move(user_data), std::move(snapshot),
                                 dsl_import_enabled, std::move(executor));
}

}  // namespace

Result<Host> Host::open_prepared(
    profile_upgrade::PreparedProfile profile, bool dsl_import_enabled,
    std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> executor) {
  return open_prepared(ProfileHandle{std::move(profile.path), std::move(profile.host_lock),
                                     std::move(profile.transition_lock)},
                       dsl_import_enabled, std::move(executor));
}

Result<Host> Host::open_prepared(
    ProfileHandle profile, bool dsl_import_enabled,
    std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> executor) {
  VORLANE_ASSIGN_OR_RETURN(auto inner,
                           open_inner(std::move(profile), dsl_import_enabled, std::move(executor)));
  // Hashing the packages would hold the first search back for seconds; the
  // job worker does it before its first job, and readers wait for it.
  VORLANE_ASSIGN_OR_RETURN(auto report,
                           recovery::recover(inner, false, recovery::FileChecks::deferred));
  Host host(std::move(inner), CancelToken());
  VORLANE_TRY(host.start_threads());
  VORLANE_TRY(host.queue_recovered(report.queued_jobs));
  VORLANE_TRY(host.queue_rebuild_if_needed());
  return host;
}

Result<void> Host::start_threads() {
  try {
    worker_ = std::jthread([inner = inner_] {
      // Named from inside: naming another thread makes glibc open its
      // "comm" file without close-on-exec.
      pthread_setname_np(pthread_self(), "vorlane-jobs");
      recovery::finish_package_checks(inner);
      jobs::worker_loop(inner);
    });
  } catch (const std::system_error& error) {
    return std::unexpected(AppError(error.code()));
  }
  typo_worker_ = maintenance::start_typo_worker(inner_, typo_cancel_);
  return {};
}

// More recovered jobs than the queue holds must not keep the profile from
// opening: those without room wait in the backlog, with their tokens
// registered, and the worker queues them as it frees room.
Result<void> Host::queue_recovered(const std::vector<std::string>& job_ids) {
  bool full = false;
  for (const auto& job_id : job_ids) {
    // The token comes first: the worker skips a job it finds without one.
    {
      std::lock_guard lock(inner_->running_mutex);
      inner_->running.try_emplace(job_id, CancelToken());
    }
    if (!full && inner_->queue->try_send(jobs::Run{job_id})) continue;
    full = true;
    inner_->enqueue_later(job_id);
  }
  return {};
}

Result<void> Host::queue_rebuild_if_needed() {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  return maintenance::queue_rebuild_if_needed(*inner_);
}

void Host::wait_for_package_checks() const {
  inner_->package_checks.wait_finished();
}

Host::~Host() {
  if (!inner_) return;
  typo_cancel_.cancel();
  inner_->package_checks.stop();
  inner_->refresh_typos();
  std::vector<CancelToken> tokens;
  {
    std::lock_guard lock(inner_->running_mutex);
    for (const auto& [id, token] : inner_->running) tokens.push_back(token);
  }
  for (const auto& token : tokens) token.cancel();
  if (worker_.joinable()) {
    (void)inner_->queue->send(jobs::Stop{});
    worker_.join();
  }
  if (typo_worker_ && typo_worker_->joinable()) typo_worker_->join();
}

}  // namespace vorlane_host
