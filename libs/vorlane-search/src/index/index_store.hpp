#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_search/index/segment_ref.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::index::detail {

// The segment's flags on the given connection; none when it does not exist.
[[nodiscard]] vorlane_model::error::Result<std::optional<SegmentRef>> segment(
    vorlane_storage::sqlite::Connection& connection, const std::string& generation,
    const std::string& dictionary_id, const std::string& dictionary_version);

// The id of the active generation, read on the given connection.
[[nodiscard]] vorlane_model::error::Result<std::string> active_generation(
    vorlane_storage::sqlite::Connection& connection);

// Raises the index revision inside the caller's transaction.
[[nodiscard]] vorlane_model::error::Result<void> bump(
    vorlane_storage::sqlite::Connection& connection);

// Read-only, no pragmas, 5 s busy time-out.
[[nodiscard]] vorlane_model::error::Result<vorlane_storage::sqlite::Connection> open_read_only(
    const std::filesystem::path& path);

// Whether anything, a dangling link included, is at `path`.
[[nodiscard]] vorlane_model::error::Result<bool> file_exists(const std::filesystem::path& path);

// Moves `file` and its -wal and -shm companions into `recovery/` beside it as
// `<stem>-<uuid>.sqlite` plus the same suffix, one UUID for all three; the
// companions before the file itself.
[[nodiscard]] vorlane_model::error::Result<void> quarantine(const std::filesystem::path& file,
                                                            std::string_view stem);

}  // namespace vorlane_search::index::detail
