#pragma once

#include <cstdint>
#include <vector>

#include "vorlane_mdx_import/record_output.hpp"
#include "vorlane_module_sdk/worker/worker_run.hpp"

namespace vorlane_mdx_import {

// Records go out in batches that wait for their ack: at most 128 records,
// and a batch reaching kBatchBytes (by a safe estimate of the JSON size) is
// sent before the next record joins it, so a large card travels alone and
// a batch over the host's 32 MiB shared-batch size never holds two.
class WorkerOutput final : public RecordOutput {
 public:
  static constexpr std::uint64_t kBatchBytes = 8 * 1024 * 1024;

  explicit WorkerOutput(vorlane_module_sdk::worker::WorkerRun& run) : run_(run) {}

  [[nodiscard]] vorlane_model::error::Result<void> add(
      vorlane_module_contracts::import::ImportRecordV1 record) override;
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::wire::OutboxRefV1> resource(
      const Producer& produce) override;
  void discard(const vorlane_module_contracts::wire::OutboxRefV1& file) override;
  [[nodiscard]] vorlane_model::error::Result<void> flush() override;
  [[nodiscard]] vorlane_model::error::Result<void> check_cancel() const override;

 private:
  vorlane_module_sdk::worker::WorkerRun& run_;
  std::vector<vorlane_module_contracts::import::ImportRecordV1> batch_;
  std::uint64_t batch_bytes_ = 0;
  std::uint64_t files_ = 0;
};

// An upper bound of a record's line: every text byte may become a six-byte
// escape, plus room for the keys.
[[nodiscard]] std::uint64_t estimated_line_bytes(
    const vorlane_module_contracts::import::ImportRecordV1& record);

}  // namespace vorlane_mdx_import
