#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::fs {

// The size of an open file, from its metadata.
[[nodiscard]] vorlane_model::error::Result<std::uint64_t> file_size(int fd);

// Reads exactly `buffer.size()` bytes starting at `offset` without moving the
// descriptor's position, retrying short reads and interruptions. An end of
// file before the buffer is full fails as an I/O error.
[[nodiscard]] vorlane_model::error::Result<void> read_exact_at(int fd, std::uint64_t offset,
                                                               std::span<std::byte> buffer);

}  // namespace vorlane_model::fs
