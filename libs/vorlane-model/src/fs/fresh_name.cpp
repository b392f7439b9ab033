/*
 * Creates folders, files and links, or moves entries, under a random name that nobody else holds.
 * All four go through one retry loop that draws a name and attempts the operation on it. There is
 * no separate test for existence: the operation itself must fail with EEXIST on a taken name,
 * which closes the gap between testing and making.
 */
#include "vorlane_model/fs/fresh_name.hpp"

#include <fcntl.h>

#include <cerrno>

#include "errno_error.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/id/random_text.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

namespace {

// 62^6 names make a clash rare; a few draws more make a string of them
// practically impossible, and a folder full of our names still ends.
constexpr int kAttempts = 16;

// Calls `make` on fresh names until one is not taken.
template <class Make>
Result<std::filesystem::path> with_fresh_name(const std::filesystem::path& parent,
                                              std::string_view prefix, Make make) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Six random characters follow the prefix, so "tmp-" could give "tmp-a1B2c3".
    auto path = parent / (std::string(prefix) + vorlane_model::id::random_letters_and_digits(6));
    auto made = make(path);
    if (made) return path;
    // Only a taken name is worth another draw; an error such as a missing parent or a full disk
    // would just repeat, so it ends the loop at once.
    if (made.error() != EEXIST) return errno_failure(made.error());
  }
  // Every draw was taken, so the clash itself is reported.
  return errno_failure(EEXIST);
}

}  // namespace

Result<std::filesystem::path> create_fresh_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix, mode_t mode) {
  return with_fresh_name(parent, prefix,
                         [mode](const auto& path) { return file_system().mkdir(path, mode); });
}

Result<FreshFile> create_fresh_file(const std::filesystem::path& parent, std::string_view prefix,
                                    mode_t mode) {
  // The loop hands back only the path, so the descriptor leaves the callback through this captured
  // variable. It is set only by the successful attempt.
  UniqueFd fd;
  auto path = with_fresh_name(parent, prefix, [&](const auto& candidate) -> SysResult<void> {
    auto opened =
        file_system().open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (!opened) return std::unexpected(opened.error());
    fd = std::move(*opened);
    return {};
  });
  if (!path) return std::unexpected(std::move(path).error());
  return FreshFile{std::move(*path), std::move(fd)};
}

Result<std::filesystem::path> create_fresh_link(const std::filesystem::path& parent,
                                                std::string_view prefix,
                                                const std::filesystem::path& target) {
  return with_fresh_name(parent, prefix, [&target](const auto& path) {
    return file_system().symlink_at(target, AT_FDCWD, path);
  });
}

// The exclusive mode is essential: a plain rename would replace an existing file instead of
// reporting EEXIST.
Result<std::filesystem::path> move_to_fresh_name(const std::filesystem::path& from,
                                                 const std::filesystem::path& parent,
                                                 std::string_view prefix) {
  return with_fresh_name(parent, prefix, [&from](const auto& path) {
    return file_system().rename(from, path, RenameMode::exclusive);
  });
}

}  // namespace vorlane_model::fs
