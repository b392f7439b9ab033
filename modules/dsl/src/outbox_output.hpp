#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_dsl/import_output.hpp"
#include "vorlane_module_contracts/worker/import_record.hpp"
#include "vorlane_module_sdk/worker/worker_run.hpp"

namespace vorlane_dsl {

// Hands an import's records to the host through the run's outbox: records
// gathered into batches (at most 120 lines and about 8 MiB each, so no batch
// comes near the host's 128 lines or its 32 MiB rule). One batch is in
// flight while the next is gathered and written: it is announced only once
// the host acknowledged the one before, so the host never waits for the
// worker to build a batch and never holds more than one. Resource files are
// written under names of our own ("res-1", "res-2", …), never under the
// archive's.
class OutboxOutput final : public ImportOutput {
 public:
  explicit OutboxOutput(vorlane_module_sdk::worker::WorkerRun& run) : run_(run) {}

  [[nodiscard]] vorlane_model::error::Result<void> metadata(
      vorlane_model::entry::DictionaryMetadata metadata) override;
  [[nodiscard]] vorlane_model::error::Result<void> entry(vorlane_model::entry::ImportedEntry entry,
                                                         std::uint64_t read,
                                                         std::uint64_t total) override;
  [[nodiscard]] vorlane_model::error::Result<void> diagnostic(
      vorlane_model::import::ImportDiagnostic diagnostic) override;
  [[nodiscard]] vorlane_model::error::Result<void> resource(const std::string& key,
                                                            ByteSource& bytes) override;
  [[nodiscard]] bool cancelled() const override { return run_.cancel_requested(); }

  // Sends what is still gathered and waits until the host took it.
  [[nodiscard]] vorlane_model::error::Result<void> finish();

 private:
  [[nodiscard]] vorlane_model::error::Result<void> add(
      vorlane_module_contracts::import::ImportRecordV1 record, std::uint64_t bytes);
  [[nodiscard]] vorlane_model::error::Result<void> flush();

  vorlane_module_sdk::worker::WorkerRun& run_;
  std::vector<vorlane_module_contracts::import::ImportRecordV1> records_;
  std::uint64_t bytes_ = 0;
  std::uint64_t resources_ = 0;
  std::uint64_t batches_ = 0;
  std::optional<std::string> in_flight_;  // the ordinal of the unacknowledged batch
};

}  // namespace vorlane_dsl
