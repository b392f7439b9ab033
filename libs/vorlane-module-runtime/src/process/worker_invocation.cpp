/*
 * Runs one exchange with a worker process, from choosing the program to returning the result. The
 * entrypoint is resolved and confined to the package folder, the worker is spawned with a fresh
 * job id and nonce, and two reader threads feed its stdout into a channel and its stderr into a
 * bounded tail while the exchange loop runs on the calling thread. A failed result may then be
 * replaced by a more precise one, a limit or a cancellation, and the tail is kept beside it.
 */
#include "vorlane_module_runtime/process/worker_invocation.hpp"

#include <unistd.h>

#include <atomic>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_module_runtime/process/error_tail.hpp"
#include "vorlane_module_runtime/process/reader_guard.hpp"
#include "vorlane_module_runtime/process/spawn_worker.hpp"
#include "vorlane_module_runtime/protocol/exchange_loop.hpp"
#include "vorlane_module_runtime/protocol/stdout_reader.hpp"
#include "vorlane_module_sdk/protocol/module_json.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace vorlane_module_runtime::process {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

// Whether `inner` is `outer` or lies below it, by whole components.
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto left = inner.begin();
  // Comparing components and not characters matters for siblings: "/pkg/v10/run" starts with the
  // text "/pkg/v1", but "v10" differs from "v1", so it is not within.
  for (auto right = outer.begin(); right != outer.end(); ++right, ++left) {
    if (left == inner.end() || *left != *right) return false;
  }
  return true;
}

// The entrypoint as it will be started: canonical, and inside the version
// folder after every link is followed.
Result<std::filesystem::path> contained_entrypoint(const WorkerInvocation& invocation) {
  VORLANE_ASSIGN_OR_RETURN(
      auto program, vorlane_model::fs::canonical_path(invocation.root / invocation.entrypoint));
  // The root is made canonical too; if it were itself reached through a link, a canonical program
  // would not match its prefix.
  VORLANE_ASSIGN_OR_RETURN(const auto root, vorlane_model::fs::canonical_path(invocation.root));
  // lies_within also accepts equal paths, so an entrypoint that resolves to the folder itself is
  // refused separately.
  if (program == root || !lies_within(program, root)) {
    return fail("worker_entrypoint_invalid", "Entrypoint вне пакета");
  }
  return program;
}

// The digest the hello carries: the planner's when it read the file.
Result<std::string> manifest_digest(const WorkerInvocation& invocation) {
  if (!invocation.manifest_sha256.empty()) return invocation.manifest_sha256;
  VORLANE_ASSIGN_OR_RETURN(const auto manifest,
                           vorlane_module_sdk::protocol::read_module_json(invocation.root));
  return vorlane_model::crypto::sha256_hex(manifest);
}

SpawnPlan spawn_plan(const WorkerInvocation& invocation, std::filesystem::path program,
                     const ExchangeSpec& spec, const std::string& job_id,
                     const std::string& nonce) {
  SpawnPlan plan{std::move(program),
                 {"--job", job_id, "--nonce", nonce, "--module-root", invocation.root.string()},
                 spec.working_folder,
                 worker_environment(environ),
                 invocation.limits};
  if (spec.start_type == "inspect_archive") {
    plan.arguments.insert(plan.arguments.end(), {"--operation", "inspect_archive"});
  }
  return plan;
}

// The tail stays empty when the reader threads could not be started.
struct RunOutcome {
  Result<void> result;
  std::string tail;
};

// An abandoned run ends its worker from the abandoning thread; the callback
// holds only a weak share, so it never keeps a finished run's keeper.
void end_when_abandoned(const WorkerInvocation& invocation, const ChildGuard& child) {
  if (!invocation.abandon) return;
  const std::weak_ptr<ChildKeeper> keeper = child.keeper();
  const auto end = [keeper] {
    if (const auto held = keeper.lock()) held->end_now();
  };
  // Registered first and checked afterwards: an abandonment that falls between spawning and
  // registering is still seen by the check.
  invocation.abandon->on_cancel(end);
  if (invocation.abandon->is_cancelled()) end();
}

// Spawn to tear-down, in the required order: the writer goes (stdin
// closes), the child (every process of the run ended, keeper reaped), then
// the readers (stopped, joined).
RunOutcome converse(const WorkerInvocation& invocation, const ExchangeSpec& spec,
                    SpawnedWorker worker, const std::string& job_id, const std::string& nonce,
                    const std::string& digest, const vorlane_model::import::CancelToken& cancel) {
  end_when_abandoned(invocation, worker.child);
  auto channel = std::make_shared<protocol::EnvelopeChannel>();
  auto clock = std::make_shared<protocol::HeartbeatClock>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto tail = std::make_shared<ErrorTail>();
  // The lambdas below become std::function, which needs copyable captures; a UniqueFd can only be
  // moved, so each is held through a shared_ptr and moved out when its thread runs.
  auto output = std::make_shared<vorlane_model::fs::UniqueFd>(std::move(worker.output));
  auto errors = std::make_shared<vorlane_model::fs::UniqueFd>(std::move(worker.errors));
  auto readers = start_readers(
      stop, [=] { protocol::read_worker_output(channel, job_id, clock, stop, std::move(*output)); },
      [=] { read_worker_errors(tail, stop, std::move(*errors)); });
  if (!readers) return {std::unexpected(std::move(readers).error()), {}};
  Result<void> result;
  {
    // The writer borrows the raw stdin descriptor, so this block ends its life before worker.input
    // is reset and the descriptor closed.
    protocol::HostWriter writer(worker.input.get(), job_id, invocation.heartbeat_timeout);
    protocol::ExchangeLoop loop{writer, *channel, *clock, invocation, nonce, digest, spec, cancel};
    result = loop.run();
  }
  // From here try_send answers receiver_gone instead of full, so the sending side learns that
  // nobody will empty the queue again.
  channel->close_receiver();
  worker.input.reset();
  const auto end = worker.child.finish();
  // Destroying the guard sets the stop flag and joins both threads, so nothing appends to the tail
  // any more when it is read for the return value.
  readers->reset();
  // Only a failure is reinterpreted; an exchange that succeeded stays a success however the
  // process ended.
  if (!result && end) {
    if (auto stopped = limit_stop(*end, invocation.limits)) result = std::unexpected(*stopped);
  }
  // Whatever the loop saw of a worker ended under it, the run was abandoned.
  if (!result && invocation.abandon && invocation.abandon->is_cancelled()) {
    // Set last, so it also replaces a limit error found just above.
    result = fail("cancelled", "Worker принудительно остановлен после отмены");
  }
  return {std::move(result), tail->bytes()};
}

}  // namespace

Result<void> WorkerInvocation::exchange(const ExchangeSpec& spec,
                                        const vorlane_model::import::CancelToken& cancel) const {
  VORLANE_TRY(cancel.check());
  const std::string job_id = vorlane_model::id::new_uuid_v4_text();
  const std::string nonce = vorlane_model::id::new_uuid_v4_text();
  VORLANE_ASSIGN_OR_RETURN(const auto digest, manifest_digest(*this));
  // The canonical path that passed the containment check is the one handed to the spawn, not the
  // path as the manifest spelled it.
  VORLANE_ASSIGN_OR_RETURN(auto program, contained_entrypoint(*this));
  VORLANE_ASSIGN_OR_RETURN(
      auto worker, spawn_worker(spawn_plan(*this, std::move(program), spec, job_id, nonce)));
  auto outcome = converse(*this, spec, std::move(worker), job_id, nonce, digest, cancel);
  if (!outcome.result && !outcome.tail.empty()) {
    keep_error_tail(spec.error_tail_folder, nonce, outcome.tail);
  }
  return outcome.result;
}

Result<vorlane_module_contracts::wire::SourceGrantV1> WorkerInvocation::grant(
    const vorlane_model::import::SourceSelection& source,
    const vorlane_model::import::ImportOptions& options,
    const std::filesystem::path& job_root) const {
  return vorlane_module_contracts::wire::SourceGrantV1::build(source, options, job_root);
}

}  // namespace vorlane_module_runtime::process
