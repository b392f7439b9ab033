#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/held_folder.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/worker/export_records.hpp"

namespace vorlane_module_runtime::export_ {

// Proves that `folder` (a finished export's output, its worker gone) holds
// exactly "dictionary.mdx" and "dictionary.mdd" as `result` announces them,
// both readable MDict files: exactly two entries in the folder; each member
// named as the contract fixes (mdx "1", mdd "2"); each file checked in place
// by `outbox::verify_cancellable` (its errors pass unchanged); each header
// start; then every MDX entry read and every MDD resource decoded from the
// checked descriptors, with checksums verified and the token checked after
// each; at least one entry, and the key "\converter.css" (ASCII case
// ignored) among the resources. A listing failure is the I/O conversion, a
// cancel is `cancelled`; every other failure (the folder a link or no
// folder included) is export_result_invalid "Экспортёр не подготовил пару
// MDX/MDD".
[[nodiscard]] vorlane_model::error::Result<void> verify_export(
    const std::filesystem::path& folder,
    const vorlane_module_contracts::export_::ExportResultV1& result,
    const vorlane_model::import::CancelToken& cancel);

// The same through a folder held since before the worker ran: the folder
// read is that one, whatever its name `name` leads to by now.
[[nodiscard]] vorlane_model::error::Result<void> verify_export(
    const vorlane_model::fs::HeldFolder& folder, const std::filesystem::path& name,
    const vorlane_module_contracts::export_::ExportResultV1& result,
    const vorlane_model::import::CancelToken& cancel);

}  // namespace vorlane_module_runtime::export_
