#pragma once

#include <functional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/worker/import_record.hpp"
#include "vorlane_module_contracts/worker/outbox_ref.hpp"
#include "vorlane_module_sdk/worker/outbox_writer.hpp"

namespace vorlane_mdx_import {

// Where an import's records and resource files go: the worker's outbox in
// a run, a recording list in a test.
class RecordOutput {
 public:
  using Producer = std::function<vorlane_model::error::Result<void>(
      const vorlane_module_sdk::worker::OutboxWriter::PieceWriter&)>;

  virtual ~RecordOutput() = default;
  // Takes one record; it reaches the host at the latest with `flush`.
  [[nodiscard]] virtual vorlane_model::error::Result<void> add(
      vorlane_module_contracts::import::ImportRecordV1 record) = 0;
  // A new resource file whose bytes `produce` pushes, under a name of the
  // output's own making (never the resource's key).
  [[nodiscard]] virtual vorlane_model::error::Result<vorlane_module_contracts::wire::OutboxRefV1>
  resource(const Producer& produce) = 0;
  // Drops a resource file that will not be announced (a failed copy).
  virtual void discard(const vorlane_module_contracts::wire::OutboxRefV1& file) = 0;
  [[nodiscard]] virtual vorlane_model::error::Result<void> flush() = 0;
  // `cancelled` once the host asked to stop.
  [[nodiscard]] virtual vorlane_model::error::Result<void> check_cancel() const = 0;
};

}  // namespace vorlane_mdx_import
