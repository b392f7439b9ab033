/*
 * Finds SQLite's unicode61 tokenizer with diacritics left in place, and wraps a tokenizer as a
 * yes-or-no test on single words.
 */
#include "index/table_tokenizer.hpp"

namespace vorlane_search::index::detail {

vorlane_storage::DbResult<vorlane_storage::sqlite::Tokenizer> table_tokenizer(
    vorlane_storage::sqlite::Connection& connection) {
  // Must match the tokenize option of the schema's `fulltext` table.
  return vorlane_storage::sqlite::Tokenizer::find(connection, "unicode61",
                                                  {"remove_diacritics", "0"});
}

normalize::TokenTest token_test(const vorlane_storage::sqlite::Tokenizer& tokenizer) {
  // The lambda keeps a reference, so the tokenizer must outlive the returned test.
  return [&tokenizer](std::string_view word) -> vorlane_model::error::Result<bool> {
    return tokenizer.yields_token(word);
  };
}

}  // namespace vorlane_search::index::detail
