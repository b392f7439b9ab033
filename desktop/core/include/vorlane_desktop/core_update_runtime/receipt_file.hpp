#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "vorlane_desktop/core_update_runtime/recovery_receipt.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::core_update_runtime {

// The receipt's name in the recovery folder.
inline constexpr std::string_view kReceiptFileName = "active.json";

// The receipt of `<recovery folder>/active.json`. None when the file's
// metadata cannot be read (it is missing, or any other failure): there is
// then no update to act on. Otherwise the file is read whole through
// `bounded` (core_file_oversize past 16 MiB) and parsed; a failure of
// either is the answer.
[[nodiscard]] vorlane_model::error::Result<std::optional<RecoveryReceipt>> read_receipt(
    const std::filesystem::path& recovery_folder);

// Writes the receipt's compact text to `<recovery folder>/active.json`
// through `atomic`; a text past the reader's 16 MiB is refused with
// core_file_oversize before anything is written, so that every receipt
// written can be read again.
[[nodiscard]] vorlane_model::error::Result<void> write_receipt(
    const std::filesystem::path& recovery_folder, const RecoveryReceipt& receipt);

}  // namespace vorlane_desktop::core_update_runtime
