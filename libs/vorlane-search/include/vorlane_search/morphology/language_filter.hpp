#pragma once

#include <string_view>

#include "vorlane_search/morphology/language.hpp"

namespace vorlane_search::morphology {

// Whether a dictionary version whose index language is `index_language`
// (empty when its metadata has none) may be matched by lemmas of `language`.
// The text is trimmed, lower-cased and cut before its first blank, hyphen or
// underscore, so "en-GB" and "English UK" read as English; a known tag of
// another language refuses both, and any unknown text admits both.
[[nodiscard]] bool index_language_admits(std::string_view index_language, Language language);

}  // namespace vorlane_search::morphology
