#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Release archives for the updater's tests, written with libarchive's
// writer so that a test can put in what no honest build would.
namespace vorlane_updater::testing {

enum class EntryKind { file, folder, symlink, hardlink, fifo, char_device };

struct TarEntry {
  std::string name;
  EntryKind kind = EntryKind::file;
  mode_t mode = 0644;
  std::string data;
  std::string link;  // the target of a symlink or hard link
};

enum class Compression { gzip, none };

void write_tar(const std::filesystem::path& path, const std::vector<TarEntry>& entries,
               Compression compression = Compression::gzip);

// The entries of a whole build whose program prints `marker`.
[[nodiscard]] std::vector<TarEntry> whole_build(const std::string& marker);

// A layout at `root` with one build laid out by hand as `name`, current.
void lay_out_first_build(const std::filesystem::path& root, const std::string& name,
                         const std::string& marker);

// Whether `root/versions/name` is a whole build of `marker`.
[[nodiscard]] bool whole_build_at(const std::filesystem::path& root, const std::string& name,
                                  const std::string& marker);

// The folder `current` names, or empty.
[[nodiscard]] std::string link_target(const std::filesystem::path& root, const std::string& link);

// The names inside `folder`, sorted.
[[nodiscard]] std::vector<std::string> names_in(const std::filesystem::path& folder);

// Exit status of a shell command.
[[nodiscard]] int run_shell(const std::string& command);

[[nodiscard]] std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace vorlane_updater::testing
