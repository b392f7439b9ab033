#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::profile_upgrade {

// The bound of a small record file whose reader knows no tighter one
// (`profile.location.json`): 16 MiB. `backup.json` and the restore journal
// are read by what their writers can make (`receipt_size_limit`,
// `kRestoreJournalLimit`).
inline constexpr std::size_t kRecordFileLimit = 16 * 1024 * 1024;

// The whole content of a small record file (`vorlane_model::fs::read_bounded`).
// A file longer than `limit` is refused with `invalid_data` before more than
// `limit` + 1 bytes are held; open and read failures use the file-system
// conversion.
[[nodiscard]] vorlane_model::error::Result<std::string> read_record_file(
    const std::filesystem::path& path, std::size_t limit = kRecordFileLimit);

}  // namespace vorlane_host::profile_upgrade
