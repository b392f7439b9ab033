#pragma once

#include <string>
#include <string_view>

namespace vorlane_model::entry {

// The one normalisation that makes texts comparable: headword keys, sort
// forms, full-text columns, query texts and link matching all go through it,
// and the search index stores its results, so it must never change within a
// build's Unicode version (ICU's).
//
// 1. split at Unicode White_Space, dropping empty pieces; 2. join with one
// U+0020; 3. NFC; 4. every code point replaced by its full lower-case mapping
// taken alone, without context or language (U+0130 -> U+0069 U+0307, U+03A3
// always -> U+03C3, U+00DF unchanged); 5. NFC again.
//
// Ill-formed UTF-8 is read as U+FFFD. Pure; any thread.
[[nodiscard]] std::string normalize_text(std::string_view text);

// Steps 3 to 5 alone: NFC, full lower-case mapping of every code point, NFC
// again; white space is kept as it is. Folds package resource keys, which
// may hold blanks that must stay significant. Pure; any thread.
[[nodiscard]] std::string fold_case_nfc(std::string_view text);

}  // namespace vorlane_model::entry
