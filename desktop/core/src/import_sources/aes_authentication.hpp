#pragma once

#include <zip.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::import_sources::detail {

// Whether a WinZip AES entry's authentication code matches its encrypted
// data under `password`. AE-2 entries (7-Zip's, among others) store the CRC
// as 0 and rely on this code alone; libzip 1.7.3 checks the code but then
// also the stored CRC, and reports both failures as the same CRC error, so
// such an entry is checked here once libzip has refused its CRC. Reads the
// entry's raw bytes (salt, password check, data, code) in 64 KiB steps.
//   invalid_archive  "Не удалось прочитать ZIP"  (the raw bytes do not read)
//   module_session_closed                        (between steps)
[[nodiscard]] vorlane_model::error::Result<bool> aes_entry_authentic(
    zip_t* archive, std::uint64_t index, std::uint16_t encryption_method,
    std::uint64_t compressed_size, const std::string& password, const std::atomic<bool>& closed);

}  // namespace vorlane_desktop::import_sources::detail
