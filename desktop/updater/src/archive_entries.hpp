#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"
#include "vorlane_updater/install.hpp"

namespace vorlane_updater::archive {

// One entry of a release archive, after the checks: a relative name of
// legal parts, a folder or a regular file, and its permission bits.
struct Entry {
  std::filesystem::path name;
  bool folder = false;
  mode_t mode = 0;
  std::uint64_t size = 0;
};

// The checks of one entry's header against the release rules; none when
// the entry is refused. The archive's own root ("./") gives an entry with
// an empty name, which the caller skips.
[[nodiscard]] std::optional<Entry> checked_entry(archive_entry* header,
                                                 const ArchiveLimits& limits);

// A gzip-compressed tar archive read through the fs seam with libarchive's
// streaming reader; nothing of it is held beyond one block.
class TarGzReader {
 public:
  [[nodiscard]] static vorlane_model::error::Result<TarGzReader> open(
      const std::filesystem::path& path);

  // The next entry's header, or none at the end. A refused archive (not
  // gzip and tar, damaged, a warning of the reader) is archive_error(); a
  // failed read of the file is its file-system error.
  [[nodiscard]] vorlane_model::error::Result<archive_entry*> next();
  // Hands the current entry's data to `sink` block by block.
  using Sink = std::function<vorlane_model::error::Result<void>(std::span<const std::byte>)>;
  [[nodiscard]] vorlane_model::error::Result<void> read_data(const Sink& sink);

 private:
  struct Source {
    vorlane_model::fs::UniqueFd fd;
    std::unique_ptr<std::byte[]> buffer;
    std::optional<vorlane_model::error::AppError> failure;
  };
  struct Closer {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
  };

  TarGzReader(std::unique_ptr<Source> source, std::unique_ptr<struct archive, Closer> reader)
      : source_(std::move(source)), reader_(std::move(reader)) {}
  [[nodiscard]] vorlane_model::error::AppError failure() const;

  static la_ssize_t read_callback(struct archive*, void* data, const void** block);

  std::unique_ptr<Source> source_;
  std::unique_ptr<struct archive, Closer> reader_;
  bool checked_filter_ = false;
};

}  // namespace vorlane_updater::archive
