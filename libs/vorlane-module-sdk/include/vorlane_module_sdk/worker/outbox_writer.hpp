#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/worker/import_record.hpp"
#include "vorlane_module_contracts/worker/outbox_ref.hpp"

namespace vorlane_module_sdk::worker {

// One line of a records file, as the host's reader takes it:
// {"type":<name>,"body":<content>}, an entry's members flat in its body.
[[nodiscard]] std::string record_line(
    const vorlane_module_contracts::import::ImportRecordV1& record);

// Writes the files a worker hands over through its outbox folder (the grant's
// `job_root`) and makes their references. Files are created new (an existing
// name is refused), so a reference always describes what this writer wrote.
// Used by one thread.
class OutboxWriter {
 public:
  explicit OutboxWriter(std::filesystem::path outbox) : outbox_(std::move(outbox)) {}

  // A records batch of one record per line, numbered with the next ordinal of
  // this exchange (1, 2, 3, ...), ready to be the body of an "artifact".
  // Nothing checks the batch limits here: the host enforces them, and a test
  // worker may need to break them.
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::wire::OutboxRefV1>
  write_records(std::string_view name,
                std::span<const vorlane_module_contracts::import::ImportRecordV1> records);

  // Any other outbox file ("resource", "mdx", "mdd") with the given ordinal.
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::wire::OutboxRefV1>
  write_file(std::string_view name, std::string_view bytes, std::string type, std::string ordinal);

  // The same for a file of any size, its bytes pulled from `next` (which
  // fills the span and returns the count, 0 at the end) and hashed on the way.
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::wire::OutboxRefV1>
  write_streamed(
      std::string_view name, std::string type, std::string ordinal,
      const std::function<vorlane_model::error::Result<std::size_t>(std::span<char>)>& next);

  // Receives a produced file's bytes in order, one piece per call.
  using PieceWriter = std::function<vorlane_model::error::Result<void>(std::string_view)>;
  // The same for a file whose bytes are pushed by `produce` (a decoder that
  // writes as it goes) through the writer it is given, hashed on the way.
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::wire::OutboxRefV1>
  write_produced(
      std::string_view name, std::string type, std::string ordinal,
      const std::function<vorlane_model::error::Result<void>(const PieceWriter&)>& produce);

  [[nodiscard]] const std::filesystem::path& folder() const { return outbox_; }

 private:
  std::filesystem::path outbox_;
  std::uint64_t last_batch_ = 0;
};

}  // namespace vorlane_module_sdk::worker
