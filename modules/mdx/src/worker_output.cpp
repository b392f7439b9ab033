/*
 * Sends import records to the host in batches and writes resource files to the outbox. Records
 * wait in a batch until the next one would break the count or size limit, and the remainder goes
 * out when flush is called. Sizes are estimated from the text lengths, so nothing is serialized
 * just to be measured.
 */
#include "vorlane_mdx_import/worker_output.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/remove_tree.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/worker/records_file.hpp"

namespace vorlane_mdx_import {

using vorlane_model::error::Result;
using vorlane_module_contracts::import::ImportRecordV1;

namespace {

std::uint64_t entry_text_bytes(const vorlane_model::entry::ImportedEntry& entry) {
  std::uint64_t bytes = entry.source_id.size() + entry.source_name.size() +
                        entry.display_headword.size() + entry.html.size() +
                        entry.source_fingerprint.size();
  for (const auto& raw : entry.raw_headwords) bytes += raw.size() + 8;
  for (const auto& headword : entry.headwords)
    bytes += headword.text.size() + headword.search_form.size() + 64;
  for (const auto& zone : entry.zones) bytes += zone.text.size() + 64;
  for (const auto& link : entry.links)
    bytes += link.link_id.size() + link.target.size() + link.label.size() + 96;
  for (const auto& key : entry.resource_keys) bytes += key.size() + 8;
  return bytes;
}

}  // namespace

// Scales the text and adds a fixed part: an entry with 100 counted bytes is taken as 6 * 100 + 512
// = 1112. Records other than entries and resources count as a flat 65536.
std::uint64_t estimated_line_bytes(const ImportRecordV1& record) {
  if (const auto* entry = std::get_if<ImportRecordV1::Entry>(&record.record)) {
    return 6 * entry_text_bytes(entry->entry) + 512;
  }
  if (const auto* resource = std::get_if<ImportRecordV1::Resource>(&record.record)) {
    return 6 * (resource->key.size() + resource->artifact.path.size()) + 512;
  }
  return 64 * 1024;
}

Result<void> WorkerOutput::add(ImportRecordV1 record) {
  const std::uint64_t bytes = estimated_line_bytes(record);
  // The check for an empty batch lets a record larger than the limit go out alone, and avoids a
  // flush with nothing to send. A batch that lands exactly on kBatchBytes is still accepted.
  if (!batch_.empty() && (batch_.size() >= vorlane_module_contracts::import::kMaxRecordsPerBatch ||
                          batch_bytes_ + bytes > kBatchBytes)) {
    VORLANE_TRY(flush());
  }
  batch_.push_back(std::move(record));
  batch_bytes_ += bytes;
  return {};
}

Result<vorlane_module_contracts::wire::OutboxRefV1> WorkerOutput::resource(
    const Producer& produce) {
  // The counter moves before the file is produced, so a failed or discarded file does not give its
  // number to the next one.
  return run_.write_produced_resource("resource-" + std::to_string(++files_), produce);
}

void WorkerOutput::discard(const vorlane_module_contracts::wire::OutboxRefV1& file) {
  if (run_.outbox() == nullptr) return;
  // A file left behind is only never announced; the host removes the
  // outbox with the run.
  (void)vorlane_model::fs::remove_tree(run_.outbox()->folder() / file.path);
}

Result<void> WorkerOutput::flush() {
  if (batch_.empty()) return {};
  // The batch is emptied even if sending failed, so a later flush does not send the same records
  // again.
  auto sent = run_.send_batch(batch_);
  batch_.clear();
  batch_bytes_ = 0;
  return sent;
}

// Cancellation is polled: long loops have to call this themselves and pass the error on.
Result<void> WorkerOutput::check_cancel() const {
  if (run_.cancel_requested()) return vorlane_model::import::CancelToken::cancelled_error();
  return {};
}

}  // namespace vorlane_mdx_import
