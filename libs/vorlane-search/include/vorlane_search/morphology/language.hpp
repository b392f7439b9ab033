#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorlane_search::morphology {

// The language of a query word, which picks the component asked for lemmas.
enum class Language { english, russian };

// English when every byte is an ASCII letter a to z; Russian when every
// character is а to я or ё; else none (also for an empty word). The word is
// already normalized, so capitals, blanks, digits, hyphens and apostrophes
// all rule morphology out.
[[nodiscard]] std::optional<Language> detect_language(std::string_view word);

// Whether `text` is non-empty and written wholly in the script of `language`
// as `detect_language` understands it.
[[nodiscard]] bool in_script(std::string_view text, Language language);

// The number of characters of UTF-8 text (bytes that start a character).
[[nodiscard]] std::size_t character_count(std::string_view text);

}  // namespace vorlane_search::morphology
