#pragma once

#include <expected>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_modules::zip {

// Why the ZIP reader refused an archive or an entry. Callers decide what a
// fault means to them. As an AppError, `io` stays the file system's own
// error and everything else is the archive's fault, never a local I/O one:
// content past its declared size is module_oversize "Размер модуля
// превышен", any other fault module_archive_invalid "Повреждён или не
// поддерживается архив модуля" (the archives this reader opens are module
// packages).
enum class ZipFault {
  io,                     // the file system failed; `io` holds its error
  no_end_record,          // no end-of-central-directory record fits the file's end
  unsupported_structure,  // several disks, ZIP64, counts that disagree
  limit,                  // more entries or a larger directory than allowed
  bad_central_record,     // a central-directory record that does not parse
  bad_local_header,       // a local header that disagrees with its central record
  unsupported_method,     // neither stored nor deflate
  encrypted,              // the encrypted flag is set
  truncated,              // the data or its descriptor runs past its bounds
  bad_data_descriptor,    // a data descriptor that disagrees with the central record
  too_long,               // the content goes on past its declared size
  size_mismatch,          // the content ends before its declared size
  crc_mismatch,           // the content's CRC-32 differs from the declared one
  inflate_failed,         // the deflate stream is damaged
  not_found,              // no entry of that name
};

[[nodiscard]] std::string_view zip_fault_name(ZipFault fault);

struct ZipError {
  ZipFault fault = ZipFault::io;
  vorlane_model::error::AppError io;  // the file system's error for ZipFault::io

  // So that VORLANE_TRY and Result pass a ZIP failure up as an AppError.
  operator vorlane_model::error::AppError() const;  // NOLINT(google-explicit-constructor)
};

template <class T>
using ZipResult = std::expected<T, ZipError>;

inline std::unexpected<ZipError> zip_fail(ZipFault fault) {
  return std::unexpected(ZipError{fault, {}});
}

}  // namespace vorlane_modules::zip
