#pragma once

#include <cstdint>

#include "vorlane_modules/zip/zip_error.hpp"

namespace vorlane_modules::zip {

// The fields of an end-of-central-directory record, as the archive states them.
struct EndRecord {
  std::uint64_t position = 0;  // of the record in the file
  std::uint16_t this_disk = 0;
  std::uint16_t directory_disk = 0;
  std::uint16_t disk_entries = 0;
  std::uint16_t entries = 0;
  std::uint32_t directory_size = 0;
  std::uint32_t directory_offset = 0;
};

// Where the end record's comment must end. Module packages are ours and end
// exactly there; an archive a person imports may carry bytes after it, which
// libzip (the reader of those archives) accepts, so the names read beside it
// must find the same record.
enum class ArchiveTail { exact, trailing_bytes_allowed };

// The last record in the file's final 65,557 bytes whose comment length
// reaches exactly the file's end (or, with `trailing_bytes_allowed`, ends
// within it); `no_end_record` when none does. The record found decides: no
// earlier one is tried.
[[nodiscard]] ZipResult<EndRecord> find_end_record(int file, std::uint64_t file_size,
                                                   ArchiveTail tail = ArchiveTail::exact);

}  // namespace vorlane_modules::zip
