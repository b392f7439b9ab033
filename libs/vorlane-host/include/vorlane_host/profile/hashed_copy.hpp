#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

#include "vorlane_host/profile/durable_files.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/flush.hpp"

namespace vorlane_host::profile_upgrade {

// Copies into a new tree that is flushed once, when it is complete, by
// `flush_new_tree`: a backup or a restore of many thousand files would
// otherwise wait for a flush of each. The bytes are hashed on their way
// into the copy, so no file is read a second time to learn its digest. Like
// the primitives of durable_files.hpp, they refuse links and special files
// with `profile_backup_invalid` and leave what they wrote when they fail.

// The hash of each copied file, by its destination path.
using CopiedHashes = std::unordered_map<std::string, FileHash>;

// Copies a regular file into a new `destination` (content and permission
// bits; its folder must exist), hashing the bytes it writes. Nothing is
// flushed.
[[nodiscard]] vorlane_model::error::Result<FileHash> copy_file_hashed(
    const std::filesystem::path& source, const std::filesystem::path& destination);

// `copy_tree` without its flushes: a regular file or a folder with
// everything below it, each copied file's hash put into `hashes`.
[[nodiscard]] vorlane_model::error::Result<void> copy_tree_hashed(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    CopiedHashes& hashes);

// Makes durable the tree below `folder`, written since `flush` was opened on
// it: one flush of the file system where that covers every file, else
// `sync_tree`.
[[nodiscard]] vorlane_model::error::Result<void> flush_new_tree(
    const vorlane_model::fs::FileSystemFlush& flush, const std::filesystem::path& folder);

}  // namespace vorlane_host::profile_upgrade
