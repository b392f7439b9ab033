#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::import_sources {

// Limits an archive offered for import is checked against, on the declared
// sizes of its central directory, before any of its data is read.
inline constexpr std::size_t kMaxZipEntries = 100'000;
inline constexpr std::uint64_t kMaxSourceBytes = 34'359'738'368;  // 32 GiB in all
inline constexpr std::uint64_t kMaxZipRatio = 2'000;  // declared size per compressed byte
inline constexpr std::size_t kCopyStepBytes = 65'536;

// Whether `path` is a ZIP archive: a regular file named "*.zip" in any
// letter case, or one starting with a ZIP signature; a folder is not.
// Links are not followed; anything else is refused with `invalid_source`
// "Выберите обычный файл или каталог".
[[nodiscard]] vorlane_model::error::Result<bool> is_zip(const std::filesystem::path& path);

struct PreparedZip {
  std::filesystem::path path;      // <workspace>/archive-<index>.zip
  std::vector<std::string> names;  // its entries, as written, in order
};

// Checks an archive against the limits and unsafe names, then writes a
// fresh copy of its files, stored and unencrypted, as
// `<workspace>/archive-<index>.zip` (never replacing a file). Directory
// entries are left out and backslashes become slashes. Every check runs
// before anything is written; on failure nothing is left in the workspace.
// Names are checked as stored, every byte of them, before they are decoded:
// a control byte or a NUL is an unsafe name.
// `closed` is read before every entry and every 64 KiB step. Every entry's
// bytes are counted against its declared size. An AES entry that stores a
// CRC of 0 (AE-2) is accepted by its authentication code.
//   archive_limit              "Превышен допустимый размер источника или ZIP"
//   unsafe_archive_path        "ZIP содержит недопустимые имена или ссылки"
//   archive_password_required  "Введите пароль ZIP"
//   archive_password_invalid   "Неверный пароль ZIP"
//   invalid_archive            "Не удалось прочитать ZIP",
//                              "Размер файла ZIP не совпал с каталогом"
//   module_session_closed      "Окно импорта закрыто"
// besides the file errors of the source and the workspace.
[[nodiscard]] vorlane_model::error::Result<PreparedZip> prepare_zip(
    const std::filesystem::path& source, const std::filesystem::path& workspace, std::size_t index,
    const std::optional<std::string>& password, const std::atomic<bool>& closed);

// Puts `file` into `workspace` under its own name: a hard link where the
// file system allows one, else a flushed copy made 64 KiB at a time. An
// existing target fails with the file error of creating it.
//   invalid_source         "Нет имени файла"
//   module_session_closed  "Окно импорта закрыто"
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> pin_archive_file(
    const std::filesystem::path& file, const std::filesystem::path& workspace,
    const std::atomic<bool>& closed);

}  // namespace vorlane_desktop::import_sources
