#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/worker/outbox_ref.hpp"
#include "vorlane_module_runtime/outbox/verified_file.hpp"

namespace vorlane_module_runtime::outbox {

// Checks one worker output file in `folder` where it lies, in this order:
// the token; a declared size above the canary budget:
// worker_canary_failed "Артефакт canary превысил бюджет"; a name that is not
// a plain outbox name, an entry that is not a regular file (opened without
// following a link) or whose size differs: worker_outbox_invalid
// "Некорректный путь outbox"; then its SHA-256 through the same descriptor in
// 64 KiB steps (the token before each read; more bytes than declared:
// "Некорректный путь outbox"; fewer, or another digest: worker_outbox_hash
// "Неверный хеш outbox"). Returns the descriptor rewound to the start.
// Only safe on a file the worker can no longer swap: a finished export's
// output, or a file already taken out of a live worker's outbox.
[[nodiscard]] vorlane_model::error::Result<VerifiedFile> verify_cancellable(
    const std::filesystem::path& folder, const vorlane_module_contracts::wire::OutboxRefV1& ref,
    const vorlane_model::import::CancelToken& cancel, std::optional<std::uint64_t> canary_budget);

// The same for the file of that name inside the open folder `folder_fd`
// (AT_FDCWD: `folder` itself), which is read even when its name `folder`
// has been swapped meanwhile; `folder` only names the file's path in the
// answer.
[[nodiscard]] vorlane_model::error::Result<VerifiedFile> verify_cancellable_at(
    int folder_fd, const std::filesystem::path& folder,
    const vorlane_module_contracts::wire::OutboxRefV1& ref,
    const vorlane_model::import::CancelToken& cancel, std::optional<std::uint64_t> canary_budget);

}  // namespace vorlane_module_runtime::outbox
