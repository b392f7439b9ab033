#pragma once

#include <string_view>

namespace vorlane_model::fs {

// Characters no file name made from outside text may hold: the controls of
// C0 and C1, and * / : < > ? \ | (which some file systems or tools refuse).
[[nodiscard]] bool forbidden_in_file_name(char32_t c);

// Whether `text` may become one file name as it stands: valid UTF-8, exactly
// one normal path component (not empty, not "." or "..") and no forbidden
// character.
[[nodiscard]] bool legal_file_name(std::string_view text);

}  // namespace vorlane_model::fs
