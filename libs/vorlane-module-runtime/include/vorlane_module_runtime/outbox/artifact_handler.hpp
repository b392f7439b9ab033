#pragma once

#include <cstdint>
#include <optional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_runtime/outbox/run_folders.hpp"
#include "vorlane_module_runtime/protocol/host_writer.hpp"

namespace vorlane_module_runtime::outbox {

// The import run's handling of "artifact": the body as an OutboxRefV1
// (else invalid_data), its ordinal exactly the decimal text of the next
// number (1, 2, 3, ...; else worker_sequence_invalid "Нарушен порядок
// batch"; past the u64 maximum "Исчерпан ordinal"), the batch consumed, then
// "ack" with the ordinal text. One per run, used on the run's thread.
class ArtifactHandler {
 public:
  ArtifactHandler(RunFolders folders, vorlane_model::import::ImportSink& sink,
                  vorlane_model::import::CancelToken cancel,
                  std::optional<std::uint64_t> canary_budget, std::uint64_t last_ordinal = 0)
      : folders_(std::move(folders)),
        sink_(sink),
        cancel_(std::move(cancel)),
        canary_budget_(canary_budget),
        last_ordinal_(last_ordinal) {}

  [[nodiscard]] vorlane_model::error::Result<void> operator()(
      const vorlane_model::json::Value& body, protocol::HostWriter& writer);

 private:
  RunFolders folders_;
  vorlane_model::import::ImportSink& sink_;
  vorlane_model::import::CancelToken cancel_;
  std::optional<std::uint64_t> canary_budget_;
  std::uint64_t last_ordinal_;
};

}  // namespace vorlane_module_runtime::outbox
