#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_modules/zip/zip_error.hpp"

namespace vorlane_modules::zip {

// The name of one central-directory record exactly as stored: every byte of
// its length, NUL bytes and control bytes included, before any decoding.
struct CentralName {
  std::string raw;
  // The name of an Info-ZIP Unicode Path extra field (tag 0x7075, version 1)
  // when the record carries one: the UTF-8 name a reader may show instead.
  std::optional<std::string> unicode_path;
};

// The names of an archive's central directory, in directory order, for an
// archive that may be ZIP64 (this walk follows the ZIP64 end record) and
// that other readers open: only the end record, the directory's place and
// each record's lengths are read. More than `max_entries` records is
// `limit`, tested before anything is reserved; the directory is read 64 KiB
// at a time through the file-system seam, never whole.
[[nodiscard]] ZipResult<std::vector<CentralName>> read_central_names(int file,
                                                                     std::size_t max_entries);

}  // namespace vorlane_modules::zip
