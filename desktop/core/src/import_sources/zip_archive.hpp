#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_desktop::import_sources::detail {

// libzip's archive and entry handles, released with their owners. A read
// archive is discarded, never closed: it is never written.
struct ArchiveRelease {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryRelease {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ArchiveRelease>;
using ZipEntryFile = std::unique_ptr<zip_file_t, EntryRelease>;

// The program's error for a libzip error code: the two password codes keep
// their meaning, every other code is an unreadable archive.
[[nodiscard]] vorlane_model::error::AppError zip_error(int libzip_code);

// Opens an archive read-only through the file-system seam.
[[nodiscard]] vorlane_model::error::Result<ZipArchive> open_zip(const std::filesystem::path& path);

// An open archive and the length of its file, which bounds what its entries'
// compressed data can honestly add up to, with a second descriptor of the
// same open file for reading the stored records that libzip decodes.
struct MeasuredZip {
  ZipArchive archive;
  std::uint64_t length = 0;
  vorlane_model::fs::UniqueFd file;
};
[[nodiscard]] vorlane_model::error::Result<MeasuredZip> open_measured_zip(
    const std::filesystem::path& path);

// Whether entry `index` is a symbolic link by its Unix attributes.
[[nodiscard]] bool is_link_entry(zip_t* archive, std::uint64_t index);

}  // namespace vorlane_desktop::import_sources::detail
