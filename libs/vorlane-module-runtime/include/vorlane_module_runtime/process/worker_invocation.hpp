#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/import/import_options.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_model/import/import_summary.hpp"
#include "vorlane_model/import/source_selection.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/worker/source_grant.hpp"
#include "vorlane_module_runtime/process/worker_limits.hpp"
#include "vorlane_module_runtime/protocol/host_writer.hpp"

namespace vorlane_module_runtime::process {

// What one run does with the messages its kind adds ("artifact" for
// imports) and with the body of "complete". Both are called on the run's
// calling thread, between the hello and the end of the run.
struct ExchangeSpec {
  using ArtifactHandler = std::function<vorlane_model::error::Result<void>(
      const vorlane_model::json::Value& body, protocol::HostWriter& writer)>;
  using CompleteReader =
      std::function<vorlane_model::error::Result<void>(const vorlane_model::json::Value& body)>;

  vorlane_model::json::Value grant;  // the start message's body
  std::filesystem::path working_folder;
  std::filesystem::path error_tail_folder;
  std::string start_type;    // "start", "inspect_archive" or "start_export"
  std::string contract_key;  // "import_contract" or "export_contract"
  std::uint32_t contract_version = 1;
  ArtifactHandler on_artifact;  // empty: the kind takes no "artifact"
  CompleteReader on_complete;
};

// One planned run of a pinned worker version. It holds no lease: the caller
// keeps the version's lease for the length of the run. One invocation serves
// one run; every run blocks its calling thread until the worker has been
// killed and its reader threads joined.
struct WorkerInvocation {
  vorlane_module_contracts::manifest::ModuleRef module_ref;
  std::filesystem::path root;  // the version folder
  std::string entrypoint;      // the manifest's, relative to `root`
  // The timings of a run of an installed version.
  std::chrono::milliseconds handshake_timeout{5000};
  std::chrono::milliseconds heartbeat_timeout{30000};
  std::chrono::milliseconds cancel_grace{5000};
  // Lower-case SHA-256 of "module.json" when the planner already read it
  // under the lease the caller holds; empty: each run reads it itself.
  std::string manifest_sha256{};
  WorkerLimits limits{};
  // A token whose cancel ends the running worker and everything it started
  // at once, before `cancel` returns, without the grace: the installer giving
  // up on a probe at its time limit, after which nothing may still read the
  // version's folder.
  std::optional<vorlane_model::import::CancelToken> abandon{};

  // An import: a private outbox folder (0700) beside the selection's scratch
  // folder, the source grant, and the batches the worker announces fed into
  // `sink`. With a canary budget every outbox file's declared size must stay
  // within it. The outbox is removed whatever the outcome. Fails with
  // worker_grant_invalid "Не задан каталог задачи" when the scratch folder
  // has no parent, else with the errors of the run.
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::import::ImportSummary> execute_limited(
      const vorlane_model::import::SourceSelection& source,
      const vorlane_model::import::ImportOptions& options, vorlane_model::import::ImportSink& sink,
      const vorlane_model::import::CancelToken& cancel,
      std::optional<std::uint64_t> canary_budget) const;

  // The body of "start" and "inspect_archive", with `job_root` as given.
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::wire::SourceGrantV1> grant(
      const vorlane_model::import::SourceSelection& source,
      const vorlane_model::import::ImportOptions& options,
      const std::filesystem::path& job_root) const;

  // One run of any kind: starts the entrypoint under its keeper
  // (containment.hpp) in its own process group with `limits`, three pipes
  // and a filtered environment, speaks the conversation, and on every path
  // closes the worker's input, ends every process the run started, reaps
  // the keeper and joins the readers. A failed run whose worker a limit
  // stopped fails with the limit's error (worker_limits.hpp) in place of
  // the conversation's. A failed run whose worker wrote to standard error
  // leaves "worker-<nonce>.stderr" (its last 16 KiB) in the error-tail
  // folder. Fails with
  //   worker_entrypoint_invalid "Entrypoint вне пакета" (the canonical
  //     entrypoint lies outside the canonical version folder),
  //   module_manifest_invalid "Метаданные модуля слишком велики" ("module.json"
  //     over 1 MiB, when read here),
  //   worker_spawn_failed "Не удалось запустить worker",
  //   the I/O conversions, the exchange's and the handlers' errors.
  [[nodiscard]] vorlane_model::error::Result<void> exchange(
      const ExchangeSpec& spec, const vorlane_model::import::CancelToken& cancel) const;

  // An archive inspection: the member names in the worker's order.
  [[nodiscard]] vorlane_model::error::Result<std::vector<std::string>> inspect(
      const vorlane_module_contracts::wire::SourceGrantV1& grant,
      const std::filesystem::path& scratch_folder,
      const vorlane_model::import::CancelToken& cancel) const;
};

}  // namespace vorlane_module_runtime::process
