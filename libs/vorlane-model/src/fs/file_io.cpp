/*
 * Opens, reads and writes files, turning errno failures into the shared error type. Single reads
 * may be short, whereas writes loop until the whole input is taken. The durable writers share one
 * routine: it fills and flushes a temporary beside the target, renames it into place, and then
 * flushes the folder. Until the rename, the target name is untouched.
 */
#include "vorlane_model/fs/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "errno_error.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_model/id/uuid.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

Result<UniqueFd> open_read(const std::filesystem::path& path) {
  auto fd = file_system().open(path, O_RDONLY);
  if (!fd) return errno_failure(fd.error());
  return std::move(*fd);
}

Result<RegularFile> open_regular_no_follow(const std::filesystem::path& path,
                                           const NotRegularErrors& refusals) {
  return open_regular_no_follow_at(AT_FDCWD, path, refusals);
}

Result<RegularFile> open_regular_no_follow_at(int folder, const std::filesystem::path& path,
                                              const NotRegularErrors& refusals) {
  // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; it
  // has no effect on reads of a regular file.
  auto fd = file_system().open_at(folder, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
  if (!fd) {
    // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a symbolic link,
    // which gets the caller's own error.
    if (fd.error() == ELOOP) return vorlane_model::error::fail(refusals.symbolic_link);
    return errno_failure(fd.error());
  }
  // The kind is taken from the open descriptor, not from the path, so renaming or replacing the
  // entry in between cannot make the check describe another file.
  auto info = file_system().fstat(fd->get());
  if (!info) return errno_failure(info.error());
  if (!S_ISREG(info->st_mode)) return vorlane_model::error::fail(refusals.other_kind);
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is taken out. A failure here is ignored because the flag does not affect regular
  // files.
  int flags = ::fcntl(fd->get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK);
  return RegularFile{std::move(*fd), static_cast<std::uint64_t>(info->st_size), info->st_mode};
}

// O_EXCL makes this fail with EEXIST when the name is taken, even by a dangling link. The process
// umask still applies to the mode.
Result<UniqueFd> create_new(const std::filesystem::path& path, mode_t mode) {
  auto fd = file_system().open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (!fd) return errno_failure(fd.error());
  return std::move(*fd);
}

Result<void> write_all(int fd, std::string_view bytes) {
  auto rest = std::as_bytes(std::span(bytes.data(), bytes.size()));
  while (!rest.empty()) {
    auto written = file_system().write(fd, rest);
    if (!written) return errno_failure(written.error());
    // A write that takes nothing would loop for ever; a full device says so
    // with ENOSPC, so treat a zero count the same way.
    if (*written == 0) return errno_failure(ENOSPC);
    // A write may take only part of the bytes: if 60 of 100 go out, the next round offers the
    // remaining 40.
    rest = rest.subspan(*written);
  }
  return {};
}

// May return fewer bytes than the buffer holds; zero for a non-empty buffer means end of file.
Result<std::size_t> read_some(int fd, std::span<std::byte> buffer) {
  auto got = file_system().read(fd, buffer);
  if (!got) return errno_failure(got.error());
  return *got;
}

Result<std::size_t> read_some_at(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
  auto got = file_system().pread(fd, buffer, offset);
  if (!got) return errno_failure(got.error());
  return *got;
}

Result<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit,
                                 const vorlane_model::error::AppError& too_large) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, open_read(path));
  return read_bounded(fd.get(), limit, too_large);
}

Result<std::string> read_bounded(int fd, std::size_t limit,
                                 const vorlane_model::error::AppError& too_large) {
  auto info = file_system().fstat(fd);
  if (!info) return errno_failure(info.error());
  // Refuses an oversized file before reading any of it. The loop below checks again, because a
  // file can grow after this or report a size smaller than its content.
  if (static_cast<std::uint64_t>(info->st_size) > limit) return std::unexpected(too_large);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info->st_size));
  // One byte more than the limit is enough to notice an excess: a limit of 10 needs a buffer of no
  // more than 11 bytes.
  std::string buffer(std::min(kChunkSize, limit + 1), '\0');
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(const auto got,
                             read_some(fd, std::as_writable_bytes(std::span(buffer))));
    if (got == 0) return bytes;
    // The held bytes never exceed the limit, so the subtraction cannot wrap. With a limit of 10
    // and 8 bytes held, a read of 3 is refused because only 2 still fit.
    if (got > limit - bytes.size()) return std::unexpected(too_large);
    bytes.append(buffer.data(), got);
  }
}

// Writes directly under the final name, so a failure midway leaves the partial file there.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                            mode_t mode) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, create_new(path, mode));
  VORLANE_TRY(write_all(fd.get(), bytes));
  return full_flush(fd.get());
}

namespace {

using Rename = Result<void> (*)(const std::filesystem::path&, const std::filesystem::path&);

// A temporary file beside `path` made with `mode`, filled and flushed, moved
// there by `rename`, then the folder flushed.
Result<void> write_through_temporary(const std::filesystem::path& path, mode_t mode,
                                     const FileFiller& fill, Rename rename) {
  // Keeping the temporary in the target's own folder keeps the rename within one folder.
  std::filesystem::path temporary = path;
  temporary += std::string(kTemporaryInfix) + vorlane_model::id::new_uuid_v4_text() +
               std::string(kTemporarySuffix);
  VORLANE_ASSIGN_OR_RETURN(auto fd, create_new(temporary, mode));
  // The filler takes over the descriptor and hands one back, which is then flushed and closed
  // here.
  auto filled = fill(std::move(fd));
  // The content must reach the disk before the rename; otherwise a crash could leave the final
  // name on a file with missing data.
  Result<void> written =
      filled ? full_flush(filled->get()) : Result<void>(std::unexpected(filled.error()));
  if (filled) filled->reset();
  // A crash here leaves the complete temporary beside the untouched target.
  if (written) step("durable_write.renaming");
  if (written) written = rename(temporary, path);
  if (!written) {
    // The temporary is ours alone; a failure to remove it leaves only a
    // stray file, and the write's own error is the one to report.
    (void)file_system().unlink(temporary);
    return written;
  }
  // A bare name such as "a.txt" has an empty parent, so the current folder is flushed instead. An
  // error from this flush arrives after the rename has already happened.
  std::filesystem::path folder = path.parent_path();
  return sync_directory(folder.empty() ? std::filesystem::path(".") : folder);
}

// The filler keeps only a view, so the bytes must stay alive until it has run.
FileFiller bytes_filler(std::string_view bytes) {
  return [bytes](UniqueFd fd) -> Result<UniqueFd> {
    VORLANE_TRY(write_all(fd.get(), bytes));
    return fd;
  };
}

}  // namespace

Result<void> write_file_durable(const std::filesystem::path& path, std::string_view bytes) {
  return write_through_temporary(path, 0666, bytes_filler(bytes), rename_replacing);
}

Result<void> write_file_durable(const std::filesystem::path& path, const FileFiller& fill) {
  return write_through_temporary(path, 0644, fill, rename_replacing);
}

// Differs from write_file_durable in the rename it uses and in letting the caller pick the mode.
Result<void> write_new_file_durable(const std::filesystem::path& path, std::string_view bytes,
                                    mode_t mode) {
  return write_through_temporary(path, mode, bytes_filler(bytes), rename_exclusive);
}

Result<void> write_new_file_durable(const std::filesystem::path& path, const FileFiller& fill,
                                    mode_t mode) {
  return write_through_temporary(path, mode, fill, rename_exclusive);
}

}  // namespace vorlane_model::fs
