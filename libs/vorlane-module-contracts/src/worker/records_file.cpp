/*
 * Takes a batch of import records, one JSON record per line, and hands each to the sink before
 * reading the next. Every line passes the size limit, the UTF-8 check and the record parser in
 * that order, then is sent to the sink call for its kind. The first error stops the batch, and
 * records handed over before it are not taken back here.
 */
#include "vorlane_module_contracts/worker/records_file.hpp"

#include <algorithm>
#include <string>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_module_contracts::import {

namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::IoErrorKind;
using vorlane_model::error::Result;
using vorlane_model::import::ImportSink;

std::unexpected<AppError> large_record() {
  return fail("worker_outbox_invalid", "Большая запись должна передаваться отдельно");
}

// Converts all paths before calling the sink, so one bad path means that none of the sources is
// handed over.
Result<void> hand_prepared_sources(ImportRecordV1::PreparedSources&& record, ImportSink& sink) {
  std::vector<vorlane_model::import::SourceFingerprint> sources;
  sources.reserve(record.sources.size());
  for (auto& source : record.sources) {
    VORLANE_ASSIGN_OR_RETURN(auto path, source.path.to_path());
    sources.push_back({std::move(path), std::move(source.sha256), source.bytes});
  }
  return sink.prepared_sources(std::move(sources));
}

// Reads the next line into `line` (without LF or the CR before it); false
// when the file has no further line.
Result<bool> next_line(wire::BufferedInput& input, std::string& line) {
  line.clear();
  // Tells an empty line, which still counts as a line, from the end of the input.
  bool any = false;
  for (;;) {
    VORLANE_ASSIGN_OR_RETURN(auto buffered, input.fill());
    if (buffered.empty()) break;
    any = true;
    const auto newline = std::find(buffered.begin(), buffered.end(), '\n');
    const auto part = static_cast<std::size_t>(newline - buffered.begin());
    // Checked before the append, so line never grows past the limit. A CR counts towards it, the
    // LF does not.
    if (line.size() + part > kMaxRecordLineBytes) {
      return fail("worker_outbox_invalid", "Запись batch превышает предел");
    }
    line.append(buffered.data(), part);
    if (newline != buffered.end()) {
      input.consume(part + 1);
      break;
    }
    // No LF in this part: a line split as "ab" and "c" plus LF is joined to "abc" over two rounds.
    input.consume(part);
  }
  if (!any) return false;
  // Done after joining, so a CR and its LF may fall into different buffer fills.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Whether another line follows: any unread byte starts one.
Result<bool> more_follows(wire::BufferedInput& input) {
  // Nothing is consumed, so the bytes seen here stay available to the next read.
  VORLANE_ASSIGN_OR_RETURN(auto buffered, input.fill());
  return !buffered.empty();
}

}  // namespace

Result<void> hand_to_sink(ImportRecordV1&& record, ImportSink& sink,
                          const ResourceDelivery& deliver) {
  return std::visit(
      [&](auto&& inner) -> Result<void> {
        using T = std::decay_t<decltype(inner)>;
        if constexpr (std::is_same_v<T, ImportRecordV1::Entry>) {
          return vorlane_model::import::deliver_entry(sink, std::move(inner.entry),
                                                      inner.package_progress);
        } else if constexpr (std::is_same_v<T, ImportRecordV1::Metadata>) {
          return sink.metadata(std::move(inner.metadata));
        } else if constexpr (std::is_same_v<T, ImportRecordV1::Resource>) {
          if (inner.artifact.type != "resource") {
            return fail("worker_outbox_invalid", "Ожидался ресурс");
          }
          return deliver(inner, sink);
        } else if constexpr (std::is_same_v<T, ImportRecordV1::Diagnostic>) {
          return sink.diagnostic(std::move(inner.diagnostic));
        } else if constexpr (std::is_same_v<T, ImportRecordV1::PreparedSources>) {
          return hand_prepared_sources(std::move(inner), sink);
        } else {
          // The last branch takes whatever kind is left, now source progress; a kind added to the
          // variant needs its own branch above.
          return sink.source_progress(inner.completed, inner.total);
        }
      },
      std::move(record.record));
}

Result<void> take_records_file(wire::BufferedInput& input, std::uint64_t declared_bytes,
                               ImportSink& sink, const vorlane_model::import::CancelToken& cancel,
                               const ResourceDelivery& deliver) {
  std::string line;
  std::size_t lines = 0;
  for (;;) {
    VORLANE_TRY(cancel.check());
    // Looks ahead before reading: a batch of exactly kMaxRecordsPerBatch lines passes, while one
    // more byte fails without that extra record being parsed or handed over.
    if (lines == kMaxRecordsPerBatch) {
      VORLANE_ASSIGN_OR_RETURN(const bool more, more_follows(input));
      if (!more) break;
      return fail("worker_outbox_invalid", "Слишком много записей batch");
    }
    VORLANE_ASSIGN_OR_RETURN(const bool got, next_line(input, line));
    if (!got) break;
    ++lines;
    if (!vorlane_model::text::is_valid_utf8(line)) {
      return std::unexpected(AppError::from_io_kind(IoErrorKind::invalid_data));
    }
    auto record = ImportRecordV1::from_line(line);
    if (!record) return std::unexpected(AppError(record.error()));
    VORLANE_TRY(hand_to_sink(std::move(*record), sink, deliver));
  }
  // Above the shared size a batch may hold a single record only. The line count is known only at
  // the end, so the records have reached the sink by the time this fails. The size is the one the
  // caller declared, not a count of bytes read here.
  if (declared_bytes > kSharedBatchMaxBytes && lines > 1) return large_record();
  return {};
}

}  // namespace vorlane_module_contracts::import
