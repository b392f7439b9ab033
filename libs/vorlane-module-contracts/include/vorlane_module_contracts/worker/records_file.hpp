#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_module_contracts/worker/buffered_input.hpp"
#include "vorlane_module_contracts/worker/import_record.hpp"

namespace vorlane_module_contracts::import {

// Records one batch (one records file) may hold; the cap bounds the work
// between two acknowledgements.
inline constexpr std::size_t kMaxRecordsPerBatch = 128;
// A batch larger than this may hold only one record.
inline constexpr std::uint64_t kSharedBatchMaxBytes = 33'554'432;
// A records line longer than this (its LF not counted) is refused before it
// is read into memory: the batch's size comes from the worker, so without it
// one line could claim any amount of memory.
inline constexpr std::size_t kMaxRecordLineBytes = 268'435'456;

// Checks the outbox file that a resource record names and hands it to the
// sink's `resource` while the checked file is held. The worker runtime
// provides it; a record reaches it only with an artifact of type "resource".
using ResourceDelivery = std::function<vorlane_model::error::Result<void>(
    const ImportRecordV1::Resource& record, vorlane_model::import::ImportSink& sink)>;

// Hands one record to the sink:
//   entry            push, then package_entry_progress (unit "entries") or
//                    package_progress (other or no unit), only when
//                    0 < total and completed <= total
//   metadata         metadata
//   resource         worker_outbox_invalid "Ожидался ресурс" unless the
//                    artifact's type is "resource", then `deliver`
//   diagnostic       diagnostic
//   prepared_sources every path through to_path (first failure:
//                    invalid_native_path, nothing handed on), then one
//                    prepared_sources call, also for an empty list
//   source_progress  source_progress, the numbers unchecked
// The sink's error is returned unchanged.
[[nodiscard]] vorlane_model::error::Result<void> hand_to_sink(
    ImportRecordV1&& record, vorlane_model::import::ImportSink& sink,
    const ResourceDelivery& deliver);

// Takes in one records file, already checked against its outbox reference
// (`declared_bytes` is that reference's size), reading it through `input`
// line by line (LF ends a line, a CR before it is dropped, the last line may
// lack its LF). Per line, in this order: the cancel token; a 129th line is
// worker_outbox_invalid "Слишком много записей batch"; a line over
// kMaxRecordLineBytes is worker_outbox_invalid "Запись batch превышает
// предел"; a line that is not UTF-8 is io_error; a line that is
// not one record (an empty one included) is invalid_data; then
// `hand_to_sink`. At the end, a batch over kSharedBatchMaxBytes that held more
// than one line fails with "Большая запись должна передаваться отдельно",
// after its records reached the sink. The first failure ends the batch.
[[nodiscard]] vorlane_model::error::Result<void> take_records_file(
    wire::BufferedInput& input, std::uint64_t declared_bytes,
    vorlane_model::import::ImportSink& sink, const vorlane_model::import::CancelToken& cancel,
    const ResourceDelivery& deliver);

}  // namespace vorlane_module_contracts::import
