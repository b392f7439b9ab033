/*
 * Reads a small regular file by name within an already open folder, giving nothing on a failure,
 * another kind of entry or excess size; an empty file gives an empty string.
 */
#include "bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <span>

#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_desktop::export_recovery {

namespace fs = vorlane_model::fs;

std::optional<std::string> read_small_file_at(int folder, const std::filesystem::path& name,
                                              std::size_t limit) {
  // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps a FIFO from stalling the
  // open.
  auto fd =
      fs::file_system().open_at(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (!fd) return std::nullopt;
  // Asks the open descriptor, so the file tested is the one read.
  auto info = fs::file_system().fstat(fd->get());
  if (!info || !S_ISREG(info->st_mode) || static_cast<std::uint64_t>(info->st_size) > limit)
    return std::nullopt;
  std::string content;
  std::array<std::byte, 4096> buffer{};
  while (content.size() < limit) {
    // With a limit of 5000 and full reads, room is 4096, then 904.
    const std::size_t room = std::min(buffer.size(), limit - content.size());
    auto got = fs::read_some(fd->get(), std::span(buffer.data(), room));
    if (!got) return std::nullopt;
    if (*got == 0) break;
    content.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  return content;
}

}  // namespace vorlane_desktop::export_recovery
