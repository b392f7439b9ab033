/*
 * Checks the two texts a query is turned into: the upper bound of a prefix range, and a full-text
 * expression of quoted words joined by AND, where a real tokenizer decides which words count.
 */
#include "vorlane_search/normalize/query_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "index/table_tokenizer.hpp"

namespace vorlane_search::normalize {
namespace {

struct BoundCase {
  std::string query;
  std::optional<std::string> bound;
};

// A trailing U+10FFFF cannot be raised, so it is dropped and the character before it raised;
// U+D7FF steps over the surrogates to U+E000.
TEST(UpperPrefix, RaisesTheLastRaisableCharacter) {
  const BoundCase cases[] = {
      {"abc", "abd"},       {"a\U0010FFFF", "b"},
      {"\uD7FF", "\uE000"}, {"\U0010FFFF\U0010FFFF", std::nullopt},
      {"", std::nullopt},   {"кот", "коу"},
  };
  for (const auto& c : cases) EXPECT_EQ(upper_prefix(c.query), c.bound) << c.query;
}

struct LiteralCase {
  std::string query;
  std::optional<std::string> expression;
};

TEST(MatchLiteral, QuotesEveryWordThatYieldsATokenAndDropsTheRest) {
  // Quotes inside a word are doubled, and control characters part words as spaces do. The strings
  // holding a NUL give their length, or they would end at it.
  const LiteralCase cases[] = {
      {"cat", R"("cat")"},
      {R"(cat "dog")", R"("cat" AND """dog""")"},
      {"rock - paper", R"("rock" AND "paper")"},
      {"rock — paper & scissors", R"("rock" AND "paper" AND "scissors")"},
      {"a-b", R"("a-b")"},
      {"x\xCC\x81", "\"x\xCC\x81\""},
      {"-", std::nullopt},
      {"— & \"", std::nullopt},
      {"\"", std::nullopt},
      {"\xCC\x81", std::nullopt},
      {"", std::nullopt},
      {"½ ٣", R"("½" AND "٣")"},
      {std::string("cat\0dog", 7), R"("cat" AND "dog")"},
      {std::string("\0cat\x1b", 5), R"("cat")"},
      {"a\u0085b\tc", R"("a" AND "b" AND "c")"},
      {"cat \u19B0 \u1CF3", R"("cat")"},
      {"\u058D \u1C80 \u02B0 \u00B2", "\"\u058D\" AND \"\u1C80\" AND \"\u02B0\" AND \"\u00B2\""},
  };
  auto connection = vorlane_storage::sqlite::Connection::open_in_memory();
  ASSERT_TRUE(connection);
  auto tokenizer = index::detail::table_tokenizer(*connection);
  ASSERT_TRUE(tokenizer);
  const auto yields = index::detail::token_test(*tokenizer);
  for (const auto& c : cases) {
    auto expression = match_literal(c.query, yields);
    // A failed call differs from an empty expression, which means that no word yielded a token.
    ASSERT_TRUE(expression) << c.query;
    EXPECT_EQ(*expression, c.expression) << c.query;
  }
}

}  // namespace
}  // namespace vorlane_search::normalize
