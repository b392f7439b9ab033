#pragma once

#include <cstdint>
#include <filesystem>
#include <set>

#include "archive_entries.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"
#include "vorlane_updater/install.hpp"

namespace vorlane_updater::archive {

// Lays the entries of one archive out below a folder it holds open, never
// following a link (it makes none, and opens every part with O_NOFOLLOW),
// within the limits. Files are flushed as they are closed; `flush_folders`
// flushes every folder it made, deepest first, and the top one last.
class TreeWriter {
 public:
  TreeWriter(vorlane_model::fs::UniqueFd top, const ArchiveLimits& limits)
      : top_(std::move(top)), limits_(limits) {}

  [[nodiscard]] vorlane_model::error::Result<void> add(const Entry& entry, TarGzReader& reader);
  [[nodiscard]] vorlane_model::error::Result<void> flush_folders();
  [[nodiscard]] int top() const { return top_.get(); }

 private:
  // The folder `name` below the top, made (mode 0755) with its missing
  // parents; an existing file in the way is a refusal.
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::fs::UniqueFd> folder(
      const std::filesystem::path& name);
  [[nodiscard]] vorlane_model::error::Result<void> write_file(const Entry& entry,
                                                              TarGzReader& reader);

  vorlane_model::fs::UniqueFd top_;
  ArchiveLimits limits_;
  std::set<std::filesystem::path> folders_;
  std::uint64_t entries_ = 0;
  std::uint64_t total_bytes_ = 0;
};

}  // namespace vorlane_updater::archive
