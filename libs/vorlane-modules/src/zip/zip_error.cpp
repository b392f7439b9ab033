/*
 * Turns ZIP faults into stable names and into application errors, and supplies the exact-length
 * read that the ZIP readers share, whose own failures are reported as `io` or `truncated`.
 */
#include "vorlane_modules/zip/zip_error.hpp"

#include <span>

#include "vorlane_model/fs/file_io.hpp"
#include "zip/zip_records.hpp"

namespace vorlane_modules::zip {

using vorlane_model::error::AppError;

// Without a default case, compilers can warn when a new fault lacks a name; the final return
// covers values outside the enumeration.
std::string_view zip_fault_name(ZipFault fault) {
  switch (fault) {
    case ZipFault::io:
      return "io";
    case ZipFault::no_end_record:
      return "no_end_record";
    case ZipFault::unsupported_structure:
      return "unsupported_structure";
    case ZipFault::limit:
      return "limit";
    case ZipFault::bad_central_record:
      return "bad_central_record";
    case ZipFault::bad_local_header:
      return "bad_local_header";
    case ZipFault::unsupported_method:
      return "unsupported_method";
    case ZipFault::encrypted:
      return "encrypted";
    case ZipFault::truncated:
      return "truncated";
    case ZipFault::bad_data_descriptor:
      return "bad_data_descriptor";
    case ZipFault::too_long:
      return "too_long";
    case ZipFault::size_mismatch:
      return "size_mismatch";
    case ZipFault::crc_mismatch:
      return "crc_mismatch";
    case ZipFault::inflate_failed:
      return "inflate_failed";
    case ZipFault::not_found:
      return "not_found";
  }
  return "unknown";
}

// Only `io` keeps its underlying error and only `too_long` has a code of its own. The other faults
// share one code, so log or test `fault` itself to tell them apart.
ZipError::operator AppError() const {
  if (fault == ZipFault::io) return io;
  if (fault == ZipFault::too_long) return {"module_oversize", "Размер модуля превышен"};
  return {"module_archive_invalid", "Повреждён или не поддерживается архив модуля"};
}

ZipResult<std::string> read_exact_at(int file, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t filled = 0;
  // A read may return fewer bytes than asked, so the loop continues from `filled`; a size of 0
  // returns an empty string without reading.
  while (filled < size) {
    auto got = vorlane_model::fs::read_some_at(
        file, std::as_writable_bytes(std::span(bytes.data() + filled, size - filled)),
        offset + filled);
    if (!got) return std::unexpected(ZipError{ZipFault::io, got.error()});
    if (*got == 0) return zip_fail(ZipFault::truncated);
    filled += *got;
  }
  return bytes;
}

}  // namespace vorlane_modules::zip
