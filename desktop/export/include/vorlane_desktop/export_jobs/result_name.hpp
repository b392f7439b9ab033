#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::export_jobs {

// The name a result gets when the user gave none.
inline constexpr std::string_view kFallbackName = "Словарь";

// The default result name of a dictionary title: trimmed of white space and
// dots, characters that no file name may hold turned into "_", cut to 180
// bytes on a character boundary, trailing dots and blanks removed; "Словарь"
// when that is still no valid name.
[[nodiscard]] std::string export_folder_name(std::string_view title);

// True for a name no result may have: empty, beginning or ending with a
// dot, over 220 bytes, not one plain file name component (control
// characters, * / : < > ? \ |), holding a double quote, or a reserved
// device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9 before the first dot, in
// any ASCII case).
[[nodiscard]] bool invalid_name(std::string_view name);

// Whether anything (a dangling link included) has this name; file-system
// errors other than "not found" are returned.
[[nodiscard]] vorlane_model::error::Result<bool> occupied(const std::filesystem::path& path);

}  // namespace vorlane_desktop::export_jobs
