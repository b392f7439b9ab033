#pragma once

#include <cstdint>
#include <optional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_module_contracts/worker/outbox_ref.hpp"
#include "vorlane_module_runtime/outbox/run_folders.hpp"

namespace vorlane_module_runtime::outbox {

// Takes one records batch into `sink`: the reference must be of type
// "records" (else worker_outbox_invalid "Ожидался batch статей"); the batch
// is taken over and checked, then read from the checked descriptor line by
// line with the records-file rules (at most 128 records, a batch over 32 MiB
// holds one record), never past its declared size; each resource a record
// names is taken over and checked the same way and handed to the sink's
// `resource` by its private path while it is held. A worker may have kept a
// file open: one whose size is no longer the declared one once it has been
// read (or handed on) is worker_outbox_invalid "Некорректный путь outbox",
// and a batch that gave fewer bytes than declared is worker_outbox_hash
// "Неверный хеш outbox". Files taken over are deleted once handed on.
// Records fed before a failure stay fed.
[[nodiscard]] vorlane_model::error::Result<void> consume(
    const RunFolders& folders, const vorlane_module_contracts::wire::OutboxRefV1& ref,
    vorlane_model::import::ImportSink& sink, const vorlane_model::import::CancelToken& cancel,
    std::optional<std::uint64_t> canary_budget);

}  // namespace vorlane_module_runtime::outbox
