#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_contracts/worker/import_record.hpp"
#include "vorlane_module_contracts/worker/outbox_ref.hpp"
#include "vorlane_module_contracts/worker/wire_envelope.hpp"
#include "vorlane_module_sdk/protocol/wire_writer.hpp"
#include "vorlane_module_sdk/worker/outbox_writer.hpp"
#include "vorlane_module_sdk/worker/worker_channel.hpp"

namespace vorlane_module_sdk::worker {

// The command line the host starts a worker with.
struct WorkerArguments {
  std::string job_id;
  std::string nonce;
  std::filesystem::path module_root;
  std::optional<std::string> operation;  // "inspect_archive" for inspections

  // "--job", "--nonce", "--module-root" (each once, all required), then an
  // optional "--operation"; anything else is invalid_data.
  [[nodiscard]] static vorlane_model::error::Result<WorkerArguments> parse(
      std::span<const std::string_view> arguments);
};

// A worker's side of one run, over its standard input and output: the
// hello built from the module's own "module.json", a heartbeat thread, a
// reader thread for "ack" and "cancel" once the start message has come,
// batches that wait for their ack, resource files streamed into the outbox,
// and the closing "complete" or "error". Sends are serialised, so the
// heartbeat thread and the worker's own thread may both send.
class WorkerRun {
 public:
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<WorkerRun>> open(
      WorkerArguments arguments, int input_fd = 0, int output_fd = 1);
  // `open` for a worker program's own command line (argv[0] skipped), over
  // its standard input and output.
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<WorkerRun>> from_command_line(
      int argc, const char* const* argv);
  ~WorkerRun();
  WorkerRun(const WorkerRun&) = delete;
  WorkerRun& operator=(const WorkerRun&) = delete;

  [[nodiscard]] const WorkerArguments& arguments() const { return arguments_; }
  [[nodiscard]] const vorlane_module_contracts::manifest::ModuleManifestV1& manifest() const {
    return manifest_;
  }
  // Lower-case SHA-256 of "module.json" as read.
  [[nodiscard]] const std::string& manifest_sha256() const { return manifest_sha256_; }

  // The hello body: the identity and `contract_key` = 1.
  [[nodiscard]] vorlane_model::json::Value hello_body(std::string_view contract_key) const;
  [[nodiscard]] vorlane_model::error::Result<void> send(std::string_view type,
                                                        vorlane_model::json::Value body);
  // A heartbeat every `every` until the run object goes.
  void start_heartbeats(std::chrono::milliseconds every);

  // Waits for the host's start message and returns it; afterwards a reader
  // thread takes "ack" and "cancel". The grant's `job_root` (an export's
  // `output`) becomes the outbox of `send_batch` and `write_resource`.
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::wire::WireEnvelopeV1>
  await_start();

  // Writes the batch, announces it and waits for its ack; `cancelled` once
  // the host sent "cancel", worker_exited when the host closed the pipe.
  [[nodiscard]] vorlane_model::error::Result<void> send_batch(
      std::span<const vorlane_module_contracts::import::ImportRecordV1> records);
  // Waits for the host's ack of the batch with that ordinal, with the
  // failures of `send_batch`.
  [[nodiscard]] vorlane_model::error::Result<void> await_ack(const std::string& ordinal);
  // Streams a resource file into the outbox from `next` (which fills the
  // span and returns the count, 0 at the end).
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::wire::OutboxRefV1>
  write_resource(
      std::string_view name,
      const std::function<vorlane_model::error::Result<std::size_t>(std::span<char>)>& next);

  // The same for a resource whose bytes `produce` pushes (see
  // OutboxWriter::write_produced).
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::wire::OutboxRefV1>
  write_produced_resource(
      std::string_view name,
      const std::function<vorlane_model::error::Result<void>(const OutboxWriter::PieceWriter&)>&
          produce);

  [[nodiscard]] bool cancel_requested() const { return cancel_requested_.load(); }
  // Cancelled by the reader thread, with no lock of the run held, when the
  // host's "cancel" comes: for work that checks a token.
  [[nodiscard]] const vorlane_model::import::CancelToken& cancel_token() const {
    return cancel_token_;
  }
  // How many "cancel" messages the host sent.
  [[nodiscard]] int cancels_received() const { return cancels_.load(); }
  [[nodiscard]] OutboxWriter* outbox() { return outbox_.get(); }

 private:
  WorkerRun(WorkerArguments arguments,
            vorlane_module_contracts::manifest::ModuleManifestV1 manifest,
            std::string manifest_sha256, int input_fd, int output_fd);
  void read_host_messages();

  WorkerArguments arguments_;
  vorlane_module_contracts::manifest::ModuleManifestV1 manifest_;
  std::string manifest_sha256_;
  WorkerChannel channel_;
  std::mutex send_mutex_;
  std::unique_ptr<OutboxWriter> outbox_;
  std::uint64_t resources_ = 0;

  std::mutex state_mutex_;
  std::condition_variable state_changed_;
  std::vector<std::string> acks_;  // guarded by state_mutex_
  bool host_gone_ = false;         // guarded by state_mutex_
  std::atomic<bool> cancel_requested_{false};
  vorlane_model::import::CancelToken cancel_token_;
  std::atomic<int> cancels_{0};
  std::atomic<bool> stopping_{false};
  std::thread reader_;
  std::thread heartbeats_;
};

}  // namespace vorlane_module_sdk::worker
