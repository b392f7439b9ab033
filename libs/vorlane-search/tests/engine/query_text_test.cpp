#include "vorlane_search/normalize/query_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorlane_search::normalize {
namespace {

struct BoundCase {
  std::string query;
  std::optional<std::string> bound;
};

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
  };
  for (const auto& c : cases) EXPECT_EQ(match_literal(c.query), c.expression) << c.query;
}

}  // namespace
}  // namespace vorlane_search::normalize
