/*
 * Import results arrive here one at a time, are wrapped as records with an estimated size and pass
 * through add, which decides when flush must write a batch. Flush writes the batch to the outbox
 * first, then waits for the acknowledgement of the batch before it, and only then announces the
 * new one. Resource bytes skip the batches: they are written at once and just their reference is
 * queued. The caller must end with finish, or the last records stay unsent.
 */
#include "outbox_output.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_dsl {

using vorlane_model::error::Result;
using vorlane_module_contracts::import::ImportRecordV1;

namespace {

constexpr std::size_t kBatchRecords = 120;
constexpr std::uint64_t kBatchBytes = 8 * 1024 * 1024;

// An estimate of the written size, not a measurement: 1000 bytes of HTML, one zone of 100 bytes
// and one headword of 10 count as 1512 + 264 + 94 = 1870.
std::uint64_t size_of(const vorlane_model::entry::ImportedEntry& entry) {
  std::uint64_t bytes = entry.html.size() + 512;
  for (const auto& zone : entry.zones) bytes += zone.text.size() * 2 + 64;
  for (const auto& headword : entry.headwords) bytes += headword.text.size() * 3 + 64;
  for (const auto& link : entry.links) bytes += (link.target.size() + link.label.size()) * 2 + 64;
  return bytes;
}

}  // namespace

Result<void> OutboxOutput::add(ImportRecordV1 record, std::uint64_t bytes) {
  // Flushing comes before the record is added, so with 7 MiB held a record of 2 MiB starts a new
  // batch. A record above the limit on its own is still accepted, into an empty batch.
  if (!records_.empty() && bytes_ + bytes > kBatchBytes) VORLANE_TRY(flush());
  records_.push_back(std::move(record));
  bytes_ += bytes;
  if (records_.size() >= kBatchRecords) VORLANE_TRY(flush());
  return {};
}

Result<void> OutboxOutput::flush() {
  if (records_.empty()) return {};
  if (run_.outbox() == nullptr)
    return vorlane_model::error::fail("worker_exited", "Канал worker закрыт");
  VORLANE_ASSIGN_OR_RETURN(
      auto ref, run_.outbox()->write_records("records-" + std::to_string(++batches_), records_));
  // Cleared only after the write succeeded; the byte count has to be reset together with the
  // records.
  records_.clear();
  bytes_ = 0;
  if (in_flight_) VORLANE_TRY(run_.await_ack(*in_flight_));
  in_flight_ = ref.ordinal;
  return run_.send("artifact", vorlane_model::json::to_value(ref));
}

// Up to two waits happen here: flush waits for the earlier batch, then this waits for the one just
// sent. With nothing ever sent it returns at once.
Result<void> OutboxOutput::finish() {
  VORLANE_TRY(flush());
  if (!in_flight_) return {};
  auto acked = run_.await_ack(*in_flight_);
  in_flight_.reset();
  return acked;
}

Result<void> OutboxOutput::metadata(vorlane_model::entry::DictionaryMetadata metadata) {
  return add({ImportRecordV1::Metadata{std::move(metadata)}}, 4096);
}

Result<void> OutboxOutput::entry(vorlane_model::entry::ImportedEntry entry, std::uint64_t read,
                                 std::uint64_t total) {
  const std::uint64_t bytes = size_of(entry);
  std::optional<vorlane_model::import::PackageProgress> progress;
  // An unknown total (0) or a position past the total leaves the entry without progress.
  if (total > 0 && read <= total)
    progress = vorlane_model::import::PackageProgress{read, total, {}};
  return add({ImportRecordV1::Entry{std::move(entry), progress}}, bytes);
}

Result<void> OutboxOutput::diagnostic(vorlane_model::import::ImportDiagnostic diagnostic) {
  return add({ImportRecordV1::Diagnostic{std::move(diagnostic)}}, 1024);
}

Result<void> OutboxOutput::resource(const std::string& key, ByteSource& bytes) {
  // The file is written in full before its record is queued, so a record cannot name a resource
  // that failed to write.
  VORLANE_ASSIGN_OR_RETURN(
      auto ref, run_.write_resource("res-" + std::to_string(++resources_),
                                    [&bytes](std::span<char> chunk) { return bytes.read(chunk); }));
  return add({ImportRecordV1::Resource{key, std::move(ref)}}, key.size() + 512);
}

}  // namespace vorlane_dsl
