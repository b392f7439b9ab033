/*
 * Copies a tree while hashing each file from the bytes being copied, so the source is read once
 * and the copy need not be read back for its digest. copy_tree_hashed prepares the parent folder
 * and copy_entry walks down from there, filling the caller's map. Nothing is flushed while
 * copying; flush_new_tree does that for the finished tree.
 */
#include "vorlane_host/profile/hashed_copy.hpp"

#include <sys/stat.h>

#include "copy_new_file.hpp"
#include "folder_names.hpp"
#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

namespace stdfs = std::filesystem;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

// A folder's entries, whose destination folder exists.
Result<void> copy_entry(const stdfs::path& source, const stdfs::path& destination,
                        CopiedHashes& hashes) {
  VORLANE_ASSIGN_OR_RETURN(auto info, vfs::as_result(vfs::file_system().lstat(source)));
  if (S_ISREG(info.st_mode)) {
    VORLANE_ASSIGN_OR_RETURN(auto hash, copy_file_hashed(source, destination));
    // The key is the destination path as it was passed down, not one relative to the tree; a
    // second copy to the same key replaces the earlier hash.
    hashes.insert_or_assign(destination.native(), std::move(hash));
    vfs::step("copy_tree.file_copied");
    return {};
  }
  if (!S_ISDIR(info.st_mode)) return fail(backup_invalid());
  VORLANE_TRY(vfs::create_folders(destination));
  VORLANE_ASSIGN_OR_RETURN(auto names, folder_names(source));
  for (const auto& name : names) VORLANE_TRY(copy_entry(source / name, destination / name, hashes));
  return {};
}

}  // namespace

Result<FileHash> copy_file_hashed(const stdfs::path& source, const stdfs::path& destination) {
  vorlane_model::crypto::Sha256 digest;
  VORLANE_ASSIGN_OR_RETURN(auto copy, copy_new_file(source, destination, &digest));
  // The digest is finished only after the whole copy succeeded, so a failed copy yields no hash.
  return FileHash{copy.bytes, digest.finish_hex()};
}

Result<void> copy_tree_hashed(const stdfs::path& source, const stdfs::path& destination,
                              CopiedHashes& hashes) {
  if (destination.has_parent_path()) VORLANE_TRY(vfs::create_folders(destination.parent_path()));
  return copy_entry(source, destination, hashes);
}

// When the file-system flush does not cover files, each file and folder is synced one by one
// instead.
Result<void> flush_new_tree(const vfs::FileSystemFlush& flush, const stdfs::path& folder) {
  if (!flush.covers_files()) return sync_tree(folder);
  return flush.flush();
}

}  // namespace vorlane_host::profile_upgrade
