#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/worker/outbox_ref.hpp"
#include "vorlane_module_runtime/outbox/verified_file.hpp"

namespace vorlane_module_runtime::outbox {

// The two folders of one import run: the worker's outbox, and the host's
// private folder beside it, which the worker is never told about. Both are
// created 0700 and removed with the run.
struct RunFolders {
  std::filesystem::path outbox;
  std::filesystem::path private_folder;
};

// Moves the announced file out of the live worker's outbox into the private
// folder under `private_name` (a rename that never replaces), so the worker
// can no longer swap it, then checks it there (`verify_cancellable`). The
// name and the budget are judged before anything moves. A file that is gone
// gives the I/O conversion (file_not_found).
[[nodiscard]] vorlane_model::error::Result<VerifiedFile> take_over(
    const RunFolders& folders, const vorlane_module_contracts::wire::OutboxRefV1& ref,
    const std::filesystem::path& private_name, const vorlane_model::import::CancelToken& cancel,
    std::optional<std::uint64_t> canary_budget);

}  // namespace vorlane_module_runtime::outbox
