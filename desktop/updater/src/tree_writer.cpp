/*
 * Writes archive entries to disk below one open top folder, walking each path part by part from
 * folder descriptors. add counts the entry and sends it to folder or write_file, and write_file
 * itself uses folder for the parents. The entry and byte counters run across all calls, so one
 * writer serves one archive. flush_folders belongs after the last add, because it flushes only the
 * folders known by then. A failure leaves what was already written in place.
 */
#include "tree_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/sys_result.hpp"
#include "vorlane_updater/updater_error.hpp"

namespace vorlane_updater::archive {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace vfs = vorlane_model::fs;
using vfs::UniqueFd;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;

// The folder is made with 0700 and opened up only through its own descriptor. EEXIST is no failure
// by itself: the open that follows decides whether the name is a real folder.
Result<UniqueFd> open_or_make(int parent, const std::filesystem::path& part) {
  auto& files = vfs::file_system();
  auto made = files.mkdir_at(parent, part, 0700);
  if (!made && made.error() != EEXIST) return fail(vfs::as_result(std::move(made)).error());
  auto folder = files.open_at(parent, part, kFolderFlags, 0);
  // Something other than a folder holds the name: the archive names it twice.
  if (!folder && (folder.error() == ENOTDIR || folder.error() == ELOOP)) {
    return fail(archive_error());
  }
  VORLANE_ASSIGN_OR_RETURN(auto fd, vfs::as_result(std::move(folder)));
  // 0755 whatever the umask, set on the open folder.
  VORLANE_TRY(vfs::as_result(files.fchmod(fd.get(), 0755)));
  return fd;
}

}  // namespace

// Works on a duplicate of the top descriptor, so `at` can be replaced at each step while top_
// stays open. For "a/b" it opens "a" from the top, then "b" from "a", and records "a" and "a/b".
// An empty name, the parent of a file at the top, gives the duplicate itself.
Result<UniqueFd> TreeWriter::folder(const std::filesystem::path& name) {
  VORLANE_ASSIGN_OR_RETURN(auto at, vfs::as_result(vfs::file_system().duplicate(top_.get())));
  std::filesystem::path so_far;
  for (const auto& part : name) {
    so_far /= part;
    // A folder made for an earlier entry is only opened again: made and set
    // to 0755 once, it is not touched for every file below it.
    if (folders_.contains(so_far)) {
      VORLANE_ASSIGN_OR_RETURN(
          at, vfs::as_result(vfs::file_system().open_at(at.get(), part, kFolderFlags, 0)));
      continue;
    }
    VORLANE_ASSIGN_OR_RETURN(at, open_or_make(at.get(), part));
    folders_.insert(so_far);
  }
  return at;
}

Result<void> TreeWriter::add(const Entry& entry, TarGzReader& reader) {
  // Entries with an empty name count too, though they create nothing.
  if (++entries_ > limits_.max_entries) return fail(archive_error());
  if (entry.name.empty()) return {};
  if (!entry.folder) return write_file(entry, reader);
  VORLANE_TRY(folder(entry.name));
  return {};
}

Result<void> TreeWriter::write_file(const Entry& entry, TarGzReader& reader) {
  auto& files = vfs::file_system();
  VORLANE_ASSIGN_OR_RETURN(auto parent, folder(entry.name.parent_path()));
  // O_EXCL turns a second entry of the same name into a refusal instead of an overwrite. The mode
  // stays 0600 until the content is complete.
  auto opened = files.open_at(parent.get(), entry.name.filename(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!opened && opened.error() == EEXIST) return fail(archive_error());
  VORLANE_ASSIGN_OR_RETURN(auto file, vfs::as_result(std::move(opened)));
  std::uint64_t written = 0;
  VORLANE_TRY(reader.read_data([&](std::span<const std::byte> block) -> Result<void> {
    written += block.size();
    total_bytes_ += block.size();
    // Both limits are tested before the block is written. With an entry size of 10, blocks of 6
    // and 6 fail at 12 with only 6 bytes on disk; a lone block of 6 fails in the length test after
    // the loop.
    if (written > entry.size || total_bytes_ > limits_.max_total_bytes) {
      return fail(archive_error());
    }
    return vfs::write_all(file.get(), {reinterpret_cast<const char*>(block.data()), block.size()});
  }));
  if (written != entry.size) return fail(archive_error());
  // The mode is set before the flush, so that fsync covers it as well.
  VORLANE_TRY(vfs::as_result(files.fchmod(file.get(), entry.mode)));
  return vfs::as_result(files.fsync(file.get()));
}

Result<void> TreeWriter::flush_folders() {
  auto& files = vfs::file_system();
  // A parent path sorts before the paths below it, so the reverse order goes from "a/b" to "a".
  for (auto at = folders_.rbegin(); at != folders_.rend(); ++at) {
    VORLANE_ASSIGN_OR_RETURN(auto fd,
                             vfs::as_result(files.open_at(top_.get(), *at, kFolderFlags, 0)));
    VORLANE_TRY(vfs::as_result(files.fsync(fd.get())));
  }
  return vfs::as_result(files.fsync(top_.get()));
}

}  // namespace vorlane_updater::archive
