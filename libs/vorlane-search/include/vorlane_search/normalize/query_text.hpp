#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_search::normalize {

// The exclusive upper bound of the range of keys that start with `query`
// (already normalized): the last character that can be raised by one code
// point is raised (past the surrogates to U+E000) and everything after it is
// dropped. None when there is no such character (empty, or only U+10FFFF),
// in which case the range has no upper end.
[[nodiscard]] std::optional<std::string> upper_prefix(std::string_view query);

// Whether the full-text table's tokenizer finds at least one token in a word.
using TokenTest = std::function<vorlane_model::error::Result<bool>(std::string_view word)>;

// The full-text match expression of a normalized query: the query is split
// into words at Unicode white space and at control characters (a NUL or an
// escape inside a word would otherwise reach the FTS5 parser), and every word
// in which `yields_token` finds a token becomes a literal FTS5 string (double
// quotes doubled, the word quoted), joined with " AND ". A word that yields
// no token (a lone "-", "—", "&", a quote) would make the AND match nothing
// at all, so it is left out; none when no word is left, meaning the query has
// no full-text part. The tokenizer's own answer counts, not a table of
// character classes: the SQLite in use may know an older Unicode.
[[nodiscard]] vorlane_model::error::Result<std::optional<std::string>> match_literal(
    std::string_view query, const TokenTest& yields_token);

}  // namespace vorlane_search::normalize
