#pragma once

#include <cstdint>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_modules::package {

// The largest module package file.
inline constexpr std::uint64_t kMaxArchiveBytes = 268435456;
// Two metadata entries and at most 4,096 payload files.
inline constexpr std::uint16_t kMaxArchiveEntries = 4098;
inline constexpr std::uint32_t kMaxCentralDirectoryBytes = 8388608;

inline constexpr const char* kArchiveInvalidCode = "module_archive_invalid";
inline constexpr const char* kOversizeCode = "module_oversize";
inline constexpr const char* kArchiveTooLargeMessage = "Архив модуля слишком велик";
inline constexpr const char* kNoEndMessage = "Не найден конец ZIP-контейнера";
inline constexpr const char* kStructureMessage = "Неподдерживаемый размер или структура ZIP";

// The cheap checks of a package file before its directory is read: its size,
// and an end-of-central-directory record that fits the file's end and names
// one disk, at most 4,098 entries and a directory of at most 8 MiB below
// the ZIP64 marker. Answers the record's total entry count. Reads with
// positioned reads only, so the file's offset stays where it was.
[[nodiscard]] vorlane_model::error::Result<std::uint16_t> preflight_zip(int file);

}  // namespace vorlane_modules::package
