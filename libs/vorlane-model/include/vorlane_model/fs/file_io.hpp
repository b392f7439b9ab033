#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_model::fs {

// What the durable writers put after a file's name for their temporary,
// around a random UUID (`<name>.vorlane-<uuid>.tmp`): a process ended midway
// leaves only such a file, which a folder's owner may recognise and remove.
inline constexpr std::string_view kTemporaryInfix = ".vorlane-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// Opens a file read-only.
[[nodiscard]] vorlane_model::error::Result<UniqueFd> open_read(const std::filesystem::path& path);

// The errors with which a caller refuses a file that is not a plain file.
struct NotRegularErrors {
  vorlane_model::error::AppError symbolic_link;
  vorlane_model::error::AppError other_kind;
};

struct RegularFile {
  UniqueFd fd;
  std::uint64_t size = 0;
  mode_t mode = 0;  // st_mode: the type and permission bits
};

// Opens a file named from outside for reading without following a final
// symbolic link and without blocking on a FIFO or device: the open is
// non-blocking, and the descriptor is kept only when fstat shows a regular
// file. Checking the open descriptor, not the name, leaves no window in
// which the name could be swapped. Other failures map as file errors.
[[nodiscard]] vorlane_model::error::Result<RegularFile> open_regular_no_follow(
    const std::filesystem::path& path, const NotRegularErrors& refusals);
// The same for `path` inside an open folder (AT_FDCWD: the working folder),
// so a folder whose name may have been swapped is read where it was opened.
[[nodiscard]] vorlane_model::error::Result<RegularFile> open_regular_no_follow_at(
    int folder, const std::filesystem::path& path, const NotRegularErrors& refusals);

// Creates a new file for writing only; fails when anything exists there.
[[nodiscard]] vorlane_model::error::Result<UniqueFd> create_new(const std::filesystem::path& path,
                                                                mode_t mode = 0666);

// Writes all bytes, retrying short writes and interruptions.
[[nodiscard]] vorlane_model::error::Result<void> write_all(int fd, std::string_view bytes);

// Reads up to `buffer.size()` bytes; 0 at end of file.
[[nodiscard]] vorlane_model::error::Result<std::size_t> read_some(int fd,
                                                                  std::span<std::byte> buffer);

// Reads up to `buffer.size()` bytes at `offset` without moving the file
// position; 0 at end of file.
[[nodiscard]] vorlane_model::error::Result<std::size_t> read_some_at(int fd,
                                                                     std::span<std::byte> buffer,
                                                                     std::uint64_t offset);

// A whole small file: its bytes when it holds at most `limit`, else
// `too_large`; the limit is tested before memory is reserved and the read
// stops one byte past it, so a file growing meanwhile is refused too.
[[nodiscard]] vorlane_model::error::Result<std::string> read_bounded(
    const std::filesystem::path& path, std::size_t limit,
    const vorlane_model::error::AppError& too_large);

// The same for a file already open as `fd`, read from its current position;
// for callers that open it their own way (relative to a folder descriptor,
// without following links).
[[nodiscard]] vorlane_model::error::Result<std::string> read_bounded(
    int fd, std::size_t limit, const vorlane_model::error::AppError& too_large);

// Creates `path` (which must not exist) with `mode` (before the umask),
// writes `bytes` and flushes the file. The folder is not flushed.
[[nodiscard]] vorlane_model::error::Result<void> write_new_file(const std::filesystem::path& path,
                                                                std::string_view bytes,
                                                                mode_t mode = 0666);

// Durable replacement of a small record file: a temporary file beside it,
// written and flushed, renamed over `path`, then the folder flushed.
[[nodiscard]] vorlane_model::error::Result<void> write_file_durable(
    const std::filesystem::path& path, std::string_view bytes);

// The same for a file written by `fill`: it gets a new temporary file beside
// `path` (mode 0644 before the umask) opened for writing and hands the
// descriptor back once it has written everything; the file is then flushed,
// renamed over `path` and the folder flushed. On failure the temporary goes.
using FileFiller = std::function<vorlane_model::error::Result<UniqueFd>(UniqueFd)>;
[[nodiscard]] vorlane_model::error::Result<void> write_file_durable(
    const std::filesystem::path& path, const FileFiller& fill);

// Durable creation of a file that must not exist yet, with `mode` (before
// the umask): the same steps, but the rename fails when `path` exists, so
// the file is there complete or not at all and nothing is replaced.
[[nodiscard]] vorlane_model::error::Result<void> write_new_file_durable(
    const std::filesystem::path& path, std::string_view bytes, mode_t mode);
// The same for a file written by `fill`, as for write_file_durable.
[[nodiscard]] vorlane_model::error::Result<void> write_new_file_durable(
    const std::filesystem::path& path, const FileFiller& fill, mode_t mode);

}  // namespace vorlane_model::fs
