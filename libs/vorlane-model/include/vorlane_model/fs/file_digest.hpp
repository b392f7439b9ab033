#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_model::fs {

// The one buffer size of every streamed read.
inline constexpr std::size_t kChunkSize = 64 * 1024;

// SHA-256 of a file's bytes as 64 lower-case hexadecimal digits, streamed
// through one 64 KiB buffer; the token, when given, is checked before every
// read.
[[nodiscard]] vorlane_model::error::Result<std::string> file_sha256(
    const std::filesystem::path& path, const vorlane_model::import::CancelToken* token = nullptr);

// The same for a file already open, read from its current position.
[[nodiscard]] vorlane_model::error::Result<std::string> fd_sha256(
    int fd, const vorlane_model::import::CancelToken* token = nullptr);

}  // namespace vorlane_model::fs
