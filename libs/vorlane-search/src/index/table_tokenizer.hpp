#pragma once

#include "vorlane_search/normalize/query_text.hpp"
#include "vorlane_storage/sqlite/tokenizer.hpp"

namespace vorlane_search::index::detail {

// The tokenizer of the `fulltext` table, with the arguments its schema
// names, found on `connection` (which it must not outlive).
[[nodiscard]] vorlane_storage::DbResult<vorlane_storage::sqlite::Tokenizer> table_tokenizer(
    vorlane_storage::sqlite::Connection& connection);

// The word test of `match_literal`, answered by `tokenizer`.
[[nodiscard]] normalize::TokenTest token_test(const vorlane_storage::sqlite::Tokenizer& tokenizer);

}  // namespace vorlane_search::index::detail
