#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::profile_upgrade {

// The file primitives that backup, restore and relocation build on. Every
// step goes through the file-system seam `files`; each refuses symbolic
// links and special files on its way with `profile_backup_invalid`, so a
// copied tree never reaches outside itself. They take no lock: callers hold
// the profile still. A failing primitive leaves what it already wrote;
// callers remove their temporary folders.

struct FileHash {
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// Copies one SQLite database through the online backup interface (128 pages
// a step, 5 ms pauses, synchronous=FULL on the copy), so what is committed
// in the source's write-ahead log is included. An absent source is skipped
// and no destination is made; a source that is not a regular file gives
// `profile_backup_invalid`. Database failures: `disk_full` or
// `database_error`.
[[nodiscard]] vorlane_model::error::Result<void> copy_database(
    const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies a regular file (content and permission bits) or a folder with
// everything below it; each copied file is flushed after it is written and
// each folder after its entries.
[[nodiscard]] vorlane_model::error::Result<void> copy_tree(
    const std::filesystem::path& source, const std::filesystem::path& destination);

// The total size of a file or a folder tree; 0 for a path that does not
// exist. An overflowing sum gives `profile_backup_invalid`.
[[nodiscard]] vorlane_model::error::Result<std::uint64_t> tree_bytes(
    const std::filesystem::path& path);

// Byte count and SHA-256 of a file, read in 64 KiB pieces.
[[nodiscard]] vorlane_model::error::Result<FileHash> hash_file(const std::filesystem::path& path);

// Writes a new file (refusing an existing one) and flushes it; the folder is
// the caller's to flush.
[[nodiscard]] vorlane_model::error::Result<void> write_synced(const std::filesystem::path& path,
                                                              std::string_view bytes);

[[nodiscard]] vorlane_model::error::Result<void> sync_file(const std::filesystem::path& path);
[[nodiscard]] vorlane_model::error::Result<void> sync_dir(const std::filesystem::path& path);
// Flushes every file and folder below `folder`, children before their
// folder, `folder` last.
[[nodiscard]] vorlane_model::error::Result<void> sync_tree(const std::filesystem::path& folder);

// The `user_version` of an SQLite file opened read-only; 0 when the file's
// metadata cannot be read (nothing is created).
[[nodiscard]] vorlane_model::error::Result<std::uint32_t> schema(const std::filesystem::path& path);

}  // namespace vorlane_host::profile_upgrade
