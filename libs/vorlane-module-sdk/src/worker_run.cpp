/*
 * Drives a worker's side of a run. `open` loads the manifest, `await_start` takes the first host
 * message on the caller's thread and picks the outbox, and only then does a reader thread take
 * over the input. That thread records acks, cancellation and the end of the input under
 * `state_mutex_` and wakes `await_ack`, where `send_batch` blocks. Sending has a mutex of its own,
 * so waiting for an ack does not hold up heartbeats.
 */
#include "vorlane_module_sdk/worker/worker_run.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"
#include "vorlane_module_sdk/protocol/module_json.hpp"

namespace vorlane_module_sdk::worker {

namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::json::Value;

}  // namespace

Result<WorkerArguments> WorkerArguments::parse(std::span<const std::string_view> arguments) {
  WorkerArguments parsed;
  std::optional<std::filesystem::path> root;
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    // Arguments come in pairs, so a name without a value is refused: in "--job j1 --nonce" the
    // third item has no partner.
    if (i + 1 >= arguments.size()) {
      return fail("invalid_data", vorlane_model::error::kInvalidDataMessage);
    }
    const auto name = arguments[i];
    const std::string value(arguments[i + 1]);
    if (name == "--job" && parsed.job_id.empty()) {
      parsed.job_id = value;
    } else if (name == "--nonce" && parsed.nonce.empty()) {
      parsed.nonce = value;
    } else if (name == "--module-root" && !root) {
      root = value;
    } else if (name == "--operation" && !parsed.operation) {
      parsed.operation = value;
    } else {
      return fail("invalid_data", vorlane_model::error::kInvalidDataMessage);
    }
  }
  // An empty job id or nonce counts as missing.
  if (parsed.job_id.empty() || parsed.nonce.empty() || !root) {
    return fail("invalid_data", vorlane_model::error::kInvalidDataMessage);
  }
  parsed.module_root = std::move(*root);
  return parsed;
}

WorkerRun::WorkerRun(WorkerArguments arguments,
                     vorlane_module_contracts::manifest::ModuleManifestV1 manifest,
                     std::string manifest_sha256, int input_fd, int output_fd)
    : arguments_(std::move(arguments)),
      manifest_(std::move(manifest)),
      manifest_sha256_(std::move(manifest_sha256)),
      channel_(input_fd, output_fd, arguments_.job_id,
               [this, input_fd] { return protocol::wait_readable(input_fd, stopping_); }) {}

Result<std::unique_ptr<WorkerRun>> WorkerRun::open(WorkerArguments arguments, int input_fd,
                                                   int output_fd) {
  VORLANE_ASSIGN_OR_RETURN(const auto bytes, protocol::read_module_json(arguments.module_root));
  VORLANE_ASSIGN_OR_RETURN(
      auto manifest,
      vorlane_model::json::from_text<vorlane_module_contracts::manifest::ModuleManifestV1>(bytes));
  // The hash is taken from the same bytes that were parsed, so the two cannot describe different
  // states of the file.
  return std::unique_ptr<WorkerRun>(new WorkerRun(std::move(arguments), std::move(manifest),
                                                  vorlane_model::crypto::sha256_hex(bytes),
                                                  input_fd, output_fd));
}

Result<std::unique_ptr<WorkerRun>> WorkerRun::from_command_line(int argc, const char* const* argv) {
  // An `argc` of 0 gives an empty list, which `parse` then refuses.
  const std::vector<std::string_view> views(argv + (argc > 0 ? 1 : 0), argv + argc);
  VORLANE_ASSIGN_OR_RETURN(auto arguments, WorkerArguments::parse(views));
  return open(std::move(arguments));
}

WorkerRun::~WorkerRun() {
  // Set before the joins, because both thread loops end on it; a reader waiting for input looks at
  // it every 100 ms. The threads use members of this object, so they must be finished before those
  // are destroyed.
  stopping_.store(true);
  state_changed_.notify_all();
  if (heartbeats_.joinable()) heartbeats_.join();
  if (reader_.joinable()) reader_.join();
}

Value WorkerRun::hello_body(std::string_view contract_key) const {
  Value body = Value::object();
  body["module_id"] = manifest_.module_id.str();
  body["version"] = manifest_.version.text();
  body["target"] = manifest_.target;
  body["nonce"] = arguments_.nonce;
  body["manifest_sha256"] = manifest_sha256_;
  body[std::string(contract_key)] = 1;
  return body;
}

Result<void> WorkerRun::send(std::string_view type, Value body) {
  // Covers numbering and writing together, so lines from two threads neither mix nor go out in a
  // different order from their numbers.
  const std::lock_guard lock(send_mutex_);
  return channel_.send(type, std::move(body));
}

void WorkerRun::start_heartbeats(std::chrono::milliseconds every) {
  heartbeats_ = std::thread([this, every] {
    std::unique_lock lock(state_mutex_);
    while (!stopping_.load()) {
      // The state lock is dropped while sending, so a slow write does not keep the reader thread
      // from recording an ack. The first heartbeat goes out at once, and a failed send ends the
      // thread.
      lock.unlock();
      if (!send("heartbeat", nullptr)) return;
      lock.lock();
      state_changed_.wait_for(lock, every, [this] { return stopping_.load(); });
    }
  });
}

Result<vorlane_module_contracts::wire::WireEnvelopeV1> WorkerRun::await_start() {
  VORLANE_ASSIGN_OR_RETURN(auto message, channel_.receive());
  if (!message) return fail("worker_exited", "Канал worker закрыт");
  // An import's outbox is the grant's job root, an export's its output folder.
  auto root = message->body.find("job_root");
  // `job_root` wins if both are present. With neither, `outbox_` stays null and the batch and
  // resource calls fail.
  if (root == message->body.end()) root = message->body.find("output");
  if (root != message->body.end()) {
    VORLANE_ASSIGN_OR_RETURN(
        const auto native,
        vorlane_model::json::from_value<vorlane_module_contracts::wire::NativePathV1>(*root));
    VORLANE_ASSIGN_OR_RETURN(auto folder, native.to_path());
    outbox_ = std::make_unique<OutboxWriter>(std::move(folder));
  }
  // Started last: `channel_` is for one reader at a time, and `await_start` has finished receiving
  // by now. Calling it again would put two threads on the input and assign over a running thread.
  reader_ = std::thread([this] { read_host_messages(); });
  return std::move(*message);
}

void WorkerRun::read_host_messages() {
  for (;;) {
    auto message = channel_.receive();
    const bool cancel = message && message->has_value() && (*message)->type == "cancel";
    {
      const std::lock_guard lock(state_mutex_);
      // A read or validation error ends the loop just like a closed pipe, so a waiting `await_ack`
      // wakes instead of hanging.
      if (!message || !message->has_value()) {
        host_gone_ = true;
        state_changed_.notify_all();
        return;
      }
      if (cancel) {
        // Changed under the lock, so `await_ack` cannot miss the wake-up between testing its
        // condition and going to sleep.
        cancels_.fetch_add(1);
        cancel_requested_.store(true);
      }
      if ((*message)->type == "ack" && (*message)->body.is_string()) {
        acks_.push_back((*message)->body.get<std::string>());
      }
      state_changed_.notify_all();
    }
    // The token's callbacks may call back into the run.
    if (cancel) cancel_token_.cancel();
  }
}

Result<void> WorkerRun::send_batch(
    std::span<const vorlane_module_contracts::import::ImportRecordV1> records) {
  if (!outbox_) return fail("worker_exited", "Канал worker закрыт");
  // Batch names share the `resources_` counter with resource ordinals, while a batch's own ordinal
  // comes from the outbox writer. A first batch is "batch-0" with ordinal 1, and a resource
  // written after it gets ordinal 2.
  const std::string name = "batch-" + std::to_string(resources_++);
  VORLANE_ASSIGN_OR_RETURN(auto ref, outbox_->write_records(name, records));
  VORLANE_TRY(send("artifact", vorlane_model::json::to_value(ref)));
  return await_ack(ref.ordinal);
}

Result<void> WorkerRun::await_ack(const std::string& ordinal) {
  std::unique_lock lock(state_mutex_);
  // Acks stay in the list, so one that arrived before this call is still found.
  const auto acked = [&] { return std::ranges::find(acks_, ordinal) != acks_.end(); };
  state_changed_.wait(lock, [&] { return host_gone_ || cancel_requested_.load() || acked(); });
  // The order decides when several conditions hold: a batch already acked succeeds even after a
  // cancel or a closed pipe, and a cancel is reported ahead of the closed pipe.
  if (acked()) return {};
  if (cancel_requested_.load()) return vorlane_model::import::CancelToken::cancelled_error();
  return fail("worker_exited", "Канал worker закрыт");
}

Result<vorlane_module_contracts::wire::OutboxRefV1> WorkerRun::write_resource(
    std::string_view name, const std::function<Result<std::size_t>(std::span<char>)>& next) {
  if (!outbox_) return fail("worker_exited", "Канал worker закрыт");
  // The number is used up even if the write fails. The counter has no lock, so batches and
  // resources must come from one thread.
  return outbox_->write_streamed(name, "resource", std::to_string(++resources_), next);
}

Result<vorlane_module_contracts::wire::OutboxRefV1> WorkerRun::write_produced_resource(
    std::string_view name,
    const std::function<Result<void>(const OutboxWriter::PieceWriter&)>& produce) {
  if (!outbox_) return fail("worker_exited", "Канал worker закрыт");
  return outbox_->write_produced(name, "resource", std::to_string(++resources_), produce);
}

}  // namespace vorlane_module_sdk::worker
