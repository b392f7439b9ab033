#include "vorlane_host/profile/hashed_copy.hpp"

#include <sys/stat.h>

#include "copy_bytes.hpp"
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
  VORLANE_ASSIGN_OR_RETURN(
      auto in, vfs::open_regular_no_follow(source, {backup_invalid(), backup_invalid()}));
  VORLANE_ASSIGN_OR_RETURN(auto out, vfs::create_new(destination, 0600));
  vorlane_model::crypto::Sha256 digest;
  FileHash hash;
  VORLANE_ASSIGN_OR_RETURN(hash.bytes, copy_bytes(in.fd.get(), out.get(), &digest));
  // The source's permission bits, whatever the umask.
  VORLANE_TRY(vfs::as_result(vfs::file_system().fchmod(out.get(), in.mode & 07777)));
  hash.sha256 = digest.finish_hex();
  return hash;
}

Result<void> copy_tree_hashed(const stdfs::path& source, const stdfs::path& destination,
                              CopiedHashes& hashes) {
  if (destination.has_parent_path()) VORLANE_TRY(vfs::create_folders(destination.parent_path()));
  return copy_entry(source, destination, hashes);
}

Result<void> flush_new_tree(const vfs::FileSystemFlush& flush, const stdfs::path& folder) {
  if (!flush.covers_files()) return sync_tree(folder);
  return flush.flush();
}

}  // namespace vorlane_host::profile_upgrade
