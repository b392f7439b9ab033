#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlane_search::normalize {

// The exclusive upper bound of the range of keys that start with `query`
// (already normalized): the last character that can be raised by one code
// point is raised (past the surrogates to U+E000) and everything after it is
// dropped. None when there is no such character (empty, or only U+10FFFF),
// in which case the range has no upper end.
[[nodiscard]] std::optional<std::string> upper_prefix(std::string_view query);

// The full-text match expression of a normalized query: every word that the
// index's tokenizer turns into at least one token, as a literal FTS5 string
// (double quotes doubled, the word quoted), joined with " AND ". A word that
// yields no token (a lone "-", "—", "&", a quote) would make the AND match
// nothing at all, so it is left out; none when no word is left, meaning the
// query has no full-text part.
[[nodiscard]] std::optional<std::string> match_literal(std::string_view query);

// Whether the tokenizer of the full-text table ("unicode61") finds a token in
// `word`: it holds a letter, a digit or a private-use character.
[[nodiscard]] bool yields_token(std::string_view word);

}  // namespace vorlane_search::normalize
