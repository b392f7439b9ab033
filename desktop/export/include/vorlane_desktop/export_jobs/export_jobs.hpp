#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "vorlane_desktop/export_jobs/export_snapshot.hpp"
#include "vorlane_desktop/export_jobs/export_work.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_desktop::export_jobs {

// The runner's shared state, one mutex over all of it.
//
// Lock order: this state's lock first, then a UI session's data lock (taken
// by the new-export builder, which runs under this lock), then the module
// registry and the engine's writer guard (taken by the builders through the
// module binding and the export activity). The export thread takes only this
// lock, never while it writes files.
struct State {
  struct CurrentJob {
    ExportSnapshot snapshot;
    vorlane_model::import::CancelToken cancel;
  };

  std::mutex mutex;
  // The last job submitted, kept after it ends so its outcome stays
  // readable.
  std::optional<CurrentJob> current;
  // Left by a converter export that failed after its package was built.
  std::optional<RetryData> retry;
  // The last export thread (none when not joinable), joined before the next
  // starts and at shut-down.
  std::jthread thread;
  bool closed = false;
};

// Builds one job's work; called with the state locked (and may read or take
// its retry data).
using WorkBuilder =
    std::function<vorlane_model::error::Result<std::unique_ptr<ExportWork>>(State& state)>;

// What one job ended with.
struct JobEnd {
  vorlane_model::error::Result<std::filesystem::path> outcome;
  std::optional<RetryData> retry;
};

// The export runner: at most one export at a time, each on a thread of its
// own named "vorlane-export", with one progress record that panels poll.
// Owned by the module UI host for its whole life; dropping it shuts it down.
class ExportJobs {
 public:
  ExportJobs();
  ~ExportJobs();
  ExportJobs(const ExportJobs&) = delete;
  ExportJobs& operator=(const ExportJobs&) = delete;

  // Starts a job from the work `builder` makes. Fails with export_closed
  // "Приложение завершает работу" after `shutdown`, export_busy "Экспорт уже
  // выполняется" while a job runs, the builder's error unchanged, or the
  // conversion of a thread that could not start. Answers the new snapshot.
  [[nodiscard]] vorlane_model::error::Result<ExportSnapshot> submit(const WorkBuilder& builder);
  // Cancels the running job with exactly this id; a finished one is left
  // alone. export_not_found "Задача экспорта недоступна" for any other id.
  [[nodiscard]] vorlane_model::error::Result<void> cancel(std::string_view id);
  [[nodiscard]] std::optional<ExportSnapshot> snapshot() const;
  // Refuses new jobs, cancels the current one and joins its thread.
  void shutdown();

  // One job on the export thread: the package, then its export, with the
  // progress of each stage raised into the current snapshot.
  [[nodiscard]] static JobEnd run(State& state, ExportWork& work,
                                  const vorlane_model::import::CancelToken& cancel);

 private:
  std::shared_ptr<State> state_;
};

// The retry builder: the last failed converter export again, with the
// target bound again through `binder` and a new export activity from
// `begin_export`, into `destination` under the new optional name. Fails with
// export_retry_unavailable "Не удалось выполнить операцию UI-модуля" when
// there is nothing to retry; a failure leaves the retry data in place.
[[nodiscard]] WorkBuilder retry_builder(
    const ExporterBinder& binder,
    std::function<vorlane_model::error::Result<vorlane_host::ExportActivity>()> begin_export,
    std::filesystem::path destination, std::optional<std::string> name);

}  // namespace vorlane_desktop::export_jobs
