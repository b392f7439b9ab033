/*
 * Finds the end record by reading the file's tail once and testing each position backward from the
 * last one where a record fits.
 */
#include "zip/end_record.hpp"

#include <algorithm>
#include <string>

#include "zip/le_bytes.hpp"
#include "zip/zip_records.hpp"

namespace vorlane_modules::zip {

ZipResult<EndRecord> find_end_record(int file, std::uint64_t file_size, ArchiveTail tail_kind) {
  const std::size_t tail_size = static_cast<std::size_t>(
      std::min<std::uint64_t>(file_size, kEndRecordSize + kMaxCommentSize));
  const std::uint64_t tail_start = file_size - tail_size;
  auto tail = read_exact_at(file, tail_start, tail_size);
  if (!tail) return std::unexpected(tail.error());
  if (tail_size < kEndRecordSize) return zip_fail(ZipFault::no_end_record);
  for (std::size_t at = tail_size - kEndRecordSize;; --at) {
    // Bytes that follow a record at `at`: in a 100-byte tail, at = 70 leaves 100 - 70 - 22 = 8, so
    // `exact` needs a stated comment length of 8.
    const std::size_t after = tail_size - at - kEndRecordSize;
    const std::size_t comment = le16(*tail, at + 20);
    const bool placed = tail_kind == ArchiveTail::exact ? comment == after : comment <= after;
    if (le32(*tail, at) == kEndRecordSignature && placed) {
      return EndRecord{tail_start + at,     le16(*tail, at + 4),  le16(*tail, at + 6),
                       le16(*tail, at + 8), le16(*tail, at + 10), le32(*tail, at + 12),
                       le32(*tail, at + 16)};
    }
    // `at` is unsigned, so the search must stop here before --at wraps.
    if (at == 0) return zip_fail(ZipFault::no_end_record);
  }
}

}  // namespace vorlane_modules::zip
