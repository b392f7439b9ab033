#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlane_search::morphology {

// UTF-8 text in the single-byte Windows-1251 code page, in which the keys of
// the Russian word dictionary are written; none when the text is not UTF-8
// or holds a character the code page lacks.
[[nodiscard]] std::optional<std::string> to_windows1251(std::string_view utf8);

}  // namespace vorlane_search::morphology
