/*
 * Copies, measures, hashes and flushes the files of a profile. The folder walks take names from
 * folder_names and look at each entry with lstat; regular files and folders are handled, while
 * links and special files fail with backup_invalid. Databases go through SQLite's backup instead
 * of a byte copy. Folders are flushed after their entries.
 */
#include "vorlane_host/profile/durable_files.hpp"

#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <memory>

#include "copy_new_file.hpp"
#include "folder_names.hpp"
#include "presence.hpp"
#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_storage/sqlite/backup.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

namespace stdfs = std::filesystem;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

constexpr std::size_t kHashPiece = 64 * 1024;

Result<void> copy_file_flushed(const stdfs::path& source, const stdfs::path& destination) {
  VORLANE_ASSIGN_OR_RETURN(auto copy, copy_new_file(source, destination, nullptr));
  return vfs::full_flush(copy.fd.get());
}

// Calls back into copy_tree for each entry, so nested folders are copied depth first. The folder
// is synced last, once the names of its entries exist to be recorded.
Result<void> copy_folder(const stdfs::path& source, const stdfs::path& destination) {
  VORLANE_TRY(vfs::create_folders(destination));
  VORLANE_ASSIGN_OR_RETURN(auto names, folder_names(source));
  for (const auto& name : names) VORLANE_TRY(copy_tree(source / name, destination / name));
  return sync_dir(destination);
}

// Testing against the room left keeps the check itself from wrapping: with total 5 below the
// maximum, more = 5 still fits and more = 6 fails.
Result<std::uint64_t> add_checked(std::uint64_t total, std::uint64_t more) {
  if (more > std::numeric_limits<std::uint64_t>::max() - total) return fail(backup_invalid());
  return total + more;
}

}  // namespace

// A missing source is a success and creates no destination, so a profile may lack some of its
// databases. Anything else that is not a regular file, a symbolic link included, is refused.
Result<void> copy_database(const stdfs::path& source, const stdfs::path& destination) {
  VORLANE_ASSIGN_OR_RETURN(auto kind, vfs::entry_kind(source));
  if (kind == vfs::EntryKind::missing) return {};
  if (kind != vfs::EntryKind::regular) return fail(backup_invalid());
  namespace sqlite = vorlane_storage::sqlite;
  // The source is opened for writing although nothing is written: a
  // read-only connection to a database in WAL mode leaves fresh -wal and
  // -shm files behind, and the copy must not change the profile. The last
  // writable connection to close removes them again.
  VORLANE_ASSIGN_OR_RETURN(auto from, sqlite::Connection::open(source, {.create = false}).app());
  VORLANE_ASSIGN_OR_RETURN(auto to, sqlite::Connection::open(destination).app());
  // Has to be set before the backup starts so that SQLite syncs the copy's pages at its commits.
  VORLANE_TRY(to.execute_batch("PRAGMA synchronous=FULL;").app());
  VORLANE_TRY(
      sqlite::backup_database(from, to, {}, "main",
                              {.pages_per_step = 128, .pause = std::chrono::milliseconds(5)})
          .app());
  // The copy stands alone in one file, so that reading it later (for its
  // schema, for the hashes) adds no files beside it.
  VORLANE_TRY(to.execute_batch("PRAGMA journal_mode=DELETE;").app());
  // Both closes are explicit so that an error at closing is returned, and the done step is reached
  // only after them.
  VORLANE_TRY(to.close().app());
  VORLANE_TRY(from.close().app());
  vfs::step("copy_database.done");
  return {};
}

// lstat keeps links from being followed: a link is neither folder nor regular file here and is
// refused. A missing source is an error, unlike in copy_database.
Result<void> copy_tree(const stdfs::path& source, const stdfs::path& destination) {
  VORLANE_ASSIGN_OR_RETURN(auto info, vfs::as_result(vfs::file_system().lstat(source)));
  if (S_ISDIR(info.st_mode)) return copy_folder(source, destination);
  if (!S_ISREG(info.st_mode)) return fail(backup_invalid());
  if (destination.has_parent_path()) VORLANE_TRY(vfs::create_folders(destination.parent_path()));
  VORLANE_TRY(copy_file_flushed(source, destination));
  vfs::step("copy_tree.file_copied");
  return {};
}

// Sums the st_size of the regular files below path, with 0 for a missing path. Sizes are logical
// lengths, not allocated blocks, and folders add nothing of their own.
Result<std::uint64_t> tree_bytes(const stdfs::path& path) {
  VORLANE_ASSIGN_OR_RETURN(bool present, present_following(path));
  if (!present) return 0;
  VORLANE_ASSIGN_OR_RETURN(auto info, vfs::as_result(vfs::file_system().lstat(path)));
  if (S_ISREG(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
  if (!S_ISDIR(info.st_mode)) return fail(backup_invalid());
  VORLANE_ASSIGN_OR_RETURN(auto names, folder_names(path));
  std::uint64_t total = 0;
  for (const auto& name : names) {
    VORLANE_ASSIGN_OR_RETURN(std::uint64_t part, tree_bytes(path / name));
    VORLANE_ASSIGN_OR_RETURN(total, add_checked(total, part));
  }
  return total;
}

Result<FileHash> hash_file(const stdfs::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, vfs::open_read(path));
  auto buffer = std::make_unique<std::byte[]>(kHashPiece);
  vorlane_model::crypto::Sha256 digest;
  FileHash hash;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(std::size_t got,
                             vfs::read_some(fd.get(), std::span(buffer.get(), kHashPiece)));
    if (got == 0) break;
    digest.update(std::string_view(reinterpret_cast<const char*>(buffer.get()), got));
    hash.bytes += got;
  }
  hash.sha256 = digest.finish_hex();
  return hash;
}

Result<void> write_synced(const stdfs::path& path, std::string_view bytes) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, vfs::create_new(path, 0666));
  VORLANE_TRY(vfs::write_all(fd.get(), bytes));
  return vfs::full_flush(fd.get());
}

Result<void> sync_file(const stdfs::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, vfs::open_read(path));
  return vfs::full_flush(fd.get());
}

Result<void> sync_dir(const stdfs::path& path) {
  return vfs::sync_directory(path);
}

// Entries are flushed before the folder that names them. The parent of the top folder is not
// flushed, so a caller that has just created or renamed the tree must sync that itself.
Result<void> sync_tree(const stdfs::path& folder) {
  VORLANE_ASSIGN_OR_RETURN(auto names, folder_names(folder));
  for (const auto& name : names) {
    VORLANE_ASSIGN_OR_RETURN(auto info, vfs::as_result(vfs::file_system().lstat(folder / name)));
    if (S_ISREG(info.st_mode)) {
      VORLANE_TRY(sync_file(folder / name));
    } else if (S_ISDIR(info.st_mode)) {
      VORLANE_TRY(sync_tree(folder / name));
    } else {
      return fail(backup_invalid());
    }
  }
  return sync_dir(folder);
}

// Gives 0 for a missing file, which is also what SQLite reports for a database whose user_version
// was never set, so 0 does not prove that the file is absent.
Result<std::uint32_t> schema(const stdfs::path& path) {
  VORLANE_ASSIGN_OR_RETURN(bool present, present_no_follow(path));
  if (!present) return 0u;
  namespace sqlite = vorlane_storage::sqlite;
  VORLANE_ASSIGN_OR_RETURN(
      auto connection,
      sqlite::Connection::open(path, {.read_only = true, .create = false, .busy_timeout = {}})
          .app());
  VORLANE_ASSIGN_OR_RETURN(std::int64_t version,
                           connection.query_int64("PRAGMA user_version").app());
  // The range check makes the narrowing cast lossless; -1 would otherwise turn into 4294967295.
  if (version < 0 || version > std::numeric_limits<std::uint32_t>::max())
    return fail("database_error", vorlane_storage::kDatabaseMessage);
  return static_cast<std::uint32_t>(version);
}

}  // namespace vorlane_host::profile_upgrade
