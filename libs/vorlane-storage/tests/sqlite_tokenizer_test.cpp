/*
 * Looks up FTS5 tokenizers by name on a connection and runs text through them without a table.
 * Tokens reach the caller through a callback whose return value decides whether to go on, and
 * yields_token answers whether a text gives a token.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "vorlane_storage/sqlite/tokenizer.hpp"

namespace vorlane_storage::sqlite {
namespace {

TEST(TokenizerTest, GivesTheTokensOfTheTableTokenizer) {
  auto connection = Connection::open_in_memory();
  ASSERT_TRUE(connection);
  // The options are name and value pairs; 0 leaves diacritics on the letters.
  auto tokenizer = Tokenizer::find(*connection, "unicode61", {"remove_diacritics", "0"});
  ASSERT_TRUE(tokenizer);
  std::vector<std::string> tokens;
  ASSERT_TRUE(tokenizer->tokenize("Cat-DOG ёж", [&](std::string_view t) {
    tokens.emplace_back(t);
    return true;
  }));
  EXPECT_EQ(tokens, (std::vector<std::string>{"cat", "dog", "ёж"}));

  struct Case {
    std::string text;
    bool yields;
  };
  // unicode61 treats punctuation, symbols and spaces as separators but number characters such as
  // "½" as token text.
  const Case cases[] = {{"cat", true}, {"-", false}, {"", false}, {"— &", false}, {"½", true}};
  for (const auto& c : cases) {
    auto yields = tokenizer->yields_token(c.text);
    ASSERT_TRUE(yields) << c.text;
    EXPECT_EQ(*yields, c.yields) << c.text;
  }
}

TEST(TokenizerTest, StopsWhenAsked) {
  auto connection = Connection::open_in_memory();
  ASSERT_TRUE(connection);
  auto tokenizer = Tokenizer::find(*connection, "unicode61");
  ASSERT_TRUE(tokenizer);
  int seen = 0;
  // The callback returns true for "a" and false for "b", so "c" and "d" are not delivered.
  // Stopping early still counts as success.
  ASSERT_TRUE(tokenizer->tokenize("a b c d", [&](std::string_view) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
}

TEST(TokenizerTest, RefusesAnUnknownTokenizerOrArgument) {
  auto connection = Connection::open_in_memory();
  ASSERT_TRUE(connection);
  auto unknown = Tokenizer::find(*connection, "no-such-tokenizer");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().primary_code(), SQLITE_ERROR);
  // The tokenizer exists here, so the refusal comes from the value 9.
  auto bad = Tokenizer::find(*connection, "unicode61", {"remove_diacritics", "9"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_app_error().code, "database_error");
}

}  // namespace
}  // namespace vorlane_storage::sqlite
