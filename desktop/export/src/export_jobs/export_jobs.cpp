/*
 * Runs one export at a time on a thread of its own and keeps a snapshot of it for other threads to
 * read. submit builds the work and starts the thread, the thread takes the work through run, and
 * record_end stores the outcome together with the data for a retry, which retry_builder turns into
 * the next direct export. One mutex guards the current job, the retry data, the closed flag and
 * the thread handle. The thread shares ownership of the State, and shutdown cancels and joins it.
 */
#include "vorlane_desktop/export_jobs/export_jobs.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "vorlane_desktop/export_jobs/export_tasks.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_desktop::export_jobs {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;

namespace {

constexpr std::uint32_t kPreparedPercent = 25;

// A direct export's first quarter stands for building its package.
std::uint32_t direct_percent(std::uint32_t reported) {
  // Reports of 0, 50 and 100 give 25, 62 and 100. The cap comes before the multiplication, so a
  // larger report cannot push the result past 100.
  return kPreparedPercent + (3 * std::min<std::uint32_t>(reported, 100)) / 4;
}

// Phase "exporting", percent raised to `percent` (never lowered).
void raise_percent(State& state, std::uint32_t percent) {
  std::lock_guard lock(state.mutex);
  if (!state.current) return;
  auto& snapshot = state.current->snapshot;
  snapshot.phase = kPhaseExporting;
  // A report below the present value changes nothing, and the cap at 100 keeps the value within
  // the 8-bit field.
  snapshot.percent =
      static_cast<std::uint8_t>(std::max<std::uint32_t>(snapshot.percent, std::min(percent, 100u)));
}

void record_end(State& state, JobEnd end) {
  std::lock_guard lock(state.mutex);
  if (state.current) {
    auto& snapshot = state.current->snapshot;
    if (end.outcome) {
      snapshot.phase = kPhaseReady;
      snapshot.percent = 100;
      // The path may hold bytes that are not UTF-8, so this text need not equal the real path byte
      // for byte.
      snapshot.result = vorlane_model::text::to_well_formed_utf8(end.outcome->string());
    } else {
      snapshot.error = end.outcome.error();
      // A cancelled run arrives as an error like any other; its code alone sets it apart from a
      // failure.
      snapshot.phase = end.outcome.error().code == "cancelled" ? kPhaseCancelled : kPhaseFailed;
      snapshot.can_retry = end.retry.has_value();
    }
  }
  // Retry data belong to the last run only: a success, or a failure that brings none, leaves
  // nothing to retry.
  state.retry.reset();
  if (end.retry) state.retry.emplace(std::move(*end.retry));
}

void export_thread(std::shared_ptr<State> state, std::unique_ptr<ExportWork> work,
                   CancelToken cancel) {
  (void)::pthread_setname_np(::pthread_self(), "vorlane-export");
  JobEnd end = ExportJobs::run(*state, *work, cancel);
  // The export activity ends before the outcome is visible.
  work.reset();
  record_end(*state, std::move(end));
}

Result<std::jthread> start_thread(std::shared_ptr<State> state, std::unique_ptr<ExportWork> work,
                                  CancelToken cancel) {
  try {
    // The jthread's own stop token is not used, since export_thread does not take one; stopping
    // goes through the CancelToken. If the system cannot start a thread, the constructor throws,
    // and that becomes an ordinary error here.
    return std::jthread(export_thread, std::move(state), std::move(work), std::move(cancel));
  } catch (const std::system_error& failure) {
    return std::unexpected(AppError(failure.code()));
  }
}

void join(std::jthread& thread) {
  if (thread.joinable()) thread.join();
}

}  // namespace

ExportJobs::ExportJobs() : state_(std::make_shared<State>()) {}

ExportJobs::~ExportJobs() {
  shutdown();
}

Result<ExportSnapshot> ExportJobs::submit(const WorkBuilder& builder) {
  // Held to the end, so two callers cannot both pass the busy check. The builder therefore runs
  // under the lock too and must not take it again.
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return fail("export_closed", "Приложение завершает работу");
  if (state_->current && state_->current->snapshot.running())
    return fail("export_busy", "Экспорт уже выполняется");
  // A builder that fails leaves the previous job's snapshot in place.
  VORLANE_ASSIGN_OR_RETURN(auto work, builder(*state_));
  // That thread has recorded its outcome and needs the lock no more.
  join(state_->thread);
  ExportSnapshot snapshot;
  snapshot.id = vorlane_model::id::new_uuid_v4_text();
  snapshot.phase = work->needs_package() ? kPhasePreparing : kPhaseExporting;
  snapshot.file_name = std::string(work->file_name());
  CancelToken cancel;
  // The new thread may want the state at once but has to wait for this lock, so its first report
  // finds its own job in `current` and not the one before.
  VORLANE_ASSIGN_OR_RETURN(auto thread, start_thread(state_, std::move(work), cancel));
  state_->thread = std::move(thread);
  // This token and the thread's are copies of one token; cancel and shutdown reach the running
  // export through the one stored here.
  state_->current = State::CurrentJob{snapshot, cancel};
  state_->retry.reset();
  return snapshot;
}

Result<void> ExportJobs::cancel(std::string_view id) {
  std::lock_guard lock(state_->mutex);
  if (!state_->current || state_->current->snapshot.id != id)
    return fail("export_not_found", "Задача экспорта недоступна");
  // Only asks the export to stop: the phase changes when the thread records its end. For a job
  // that has already ended the call succeeds and does nothing.
  if (state_->current->snapshot.running()) state_->current->cancel.cancel();
  return {};
}

std::optional<ExportSnapshot> ExportJobs::snapshot() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->current) return std::nullopt;
  return state_->current->snapshot;
}

void ExportJobs::shutdown() {
  std::jthread thread;
  {
    std::lock_guard lock(state_->mutex);
    // Set under the same lock as submit's check: a submit that came first has its thread cancelled
    // and joined here, and a later one is refused.
    state_->closed = true;
    if (state_->current) state_->current->cancel.cancel();
    // Moving the handle out leaves an empty one behind, so a second call, such as the destructor's
    // after an explicit shutdown, has nothing to join.
    thread = std::move(state_->thread);
  }
  // Outside the lock: the thread takes it to record its outcome.
  join(thread);
}

// Gets the package first and publishes it second; a failure in either step takes along whatever
// the work offers for a retry. A direct export is raised to 25 percent once its package is there,
// and later reports fill the rest.
JobEnd ExportJobs::run(State& state, ExportWork& work, const CancelToken& cancel) {
  const bool direct = work.direct();
  auto package = work.package(cancel);
  if (!package) return JobEnd{std::unexpected(package.error()), work.take_retry()};
  if (direct) raise_percent(state, kPreparedPercent);
  const ProgressCallback progress = [&state, direct](std::uint32_t reported) {
    raise_percent(state, direct ? direct_percent(reported) : reported);
  };
  auto published = work.publish(*package, cancel, progress);
  if (published) return JobEnd{std::move(*published), std::nullopt};
  return JobEnd{std::unexpected(published.error()), work.take_retry()};
}

WorkBuilder retry_builder(const ExporterBinder& binder,
                          std::function<Result<vorlane_host::ExportActivity>()> begin_export,
                          std::filesystem::path destination, std::optional<std::string> name) {
  // Has to run under the state's lock, as submit runs it, because it reads and empties
  // state.retry.
  return [binder, begin_export = std::move(begin_export), destination = std::move(destination),
          name = std::move(name)](State& state) -> Result<std::unique_ptr<ExportWork>> {
    if (!state.retry)
      return fail("export_retry_unavailable", "Не удалось выполнить операцию UI-модуля");
    VORLANE_ASSIGN_OR_RETURN(auto target, ExportTarget::rebind(state.retry->binding, binder));
    VORLANE_ASSIGN_OR_RETURN(auto activity, begin_export());
    // Taken only after the target is bound and the activity has begun, so a failure in either of
    // those leaves the retry data for another attempt.
    RetryData retry = std::move(*state.retry);
    state.retry.reset();
    return std::unique_ptr<ExportWork>(
        std::make_unique<DirectTask>(std::move(retry.source), destination, std::nullopt, name,
                                     std::move(activity), std::move(target)));
  };
}

}  // namespace vorlane_desktop::export_jobs
