/*
 * Checks an archive's size and end record before its directory is read, and returns the entry
 * count that the strict reader is later compared with.
 */
#include "vorlane_modules/package/preflight_zip.hpp"

#include "vorlane_model/fs/file_system.hpp"
#include "zip/end_record.hpp"
#include "zip/zip_records.hpp"

namespace vorlane_modules::package {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

Result<std::uint16_t> preflight_zip(int file) {
  auto status = vorlane_model::fs::file_system().fstat(file);
  if (!status) return fail(AppError::from_errno(status.error()));
  const auto size = static_cast<std::uint64_t>(status->st_size);
  if (size > kMaxArchiveBytes) return fail(kOversizeCode, kArchiveTooLargeMessage);
  auto end = zip::find_end_record(file, size);
  if (!end) {
    // A failed read keeps its own I/O error, so a disk problem is not reported as a damaged
    // archive.
    if (end.error().fault == zip::ZipFault::io) return fail(end.error().io);
    return fail(kArchiveInvalidCode, kNoEndMessage);
  }
  // Only a single-disk archive passes, so both entry counts must agree. The count and directory
  // size are bounded here, before anything is read on their word.
  const bool supported = end->this_disk == 0 && end->directory_disk == 0 &&
                         end->entries <= kMaxArchiveEntries && end->entries == end->disk_entries &&
                         end->directory_size <= kMaxCentralDirectoryBytes &&
                         end->directory_offset != zip::kMax32;
  if (!supported) return fail(kArchiveInvalidCode, kStructureMessage);
  return end->entries;
}

}  // namespace vorlane_modules::package
