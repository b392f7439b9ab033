/*
 * Pins the exact results of the typo-search helpers. Distances and eligibility run through tables
 * of cases, while signatures and ranking compare whole vectors, so the order of their elements is
 * part of what is checked.
 */
#include "vorlane_search/typo/typo_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlane_search::typo {
namespace {

struct DistanceCase {
  std::string a, b;
  std::size_t distance;
};

// A swap of neighbours costs one edit ("wrod" to "word"). "ca" to "abc" costs 3, not 2, because
// letters that were swapped may not be edited again. Cyrillic letters take two bytes but count as
// one character.
TEST(OsaDistance, CountsCharacterEdits) {
  const DistanceCase cases[] = {
      {"wrod", "word", 1}, {"wrod", "ward", 2}, {"carx", "card", 1}, {"", "abc", 3},
      {"abc", "", 3},      {"same", "same", 0}, {"ca", "abc", 3},    {"кошка", "кошак", 1},
      {"ёж", "еж", 1},     {"abcd", "acbd", 1}, {"abc", "abcd", 1},  {"abc", "xabc", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(osa_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    // The swapped call requires the distance to be symmetric.
    EXPECT_EQ(osa_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

TEST(Signatures, WordThenEachDistinctDeletion) {
  // Dropping either "a" of "aab" gives "ab", which is listed once, at its first position.
  EXPECT_EQ(signatures("aab"), (std::vector<std::string>{"aab", "ab", "aa"}));
  EXPECT_EQ(signatures("кот"), (std::vector<std::string>{"кот", "от", "кт", "ко"}));
}

struct EligibleCase {
  std::string text;
  bool query;
  bool stored;
};

TEST(Eligibility, AlphabetAndLengthBounds) {
  const EligibleCase cases[] = {
      {"ab", false, false},
      {"abc", false, true},
      {"abcd", true, true},
      {std::string(32, 'a'), true, true},
      {std::string(33, 'a'), false, true},
      {std::string(34, 'a'), false, false},
      {"кошк", true, true},
      {"ёжик", true, true},
      {"abc1", false, false},
      {"Word", false, false},
      {"wоrd", false, false},  // Cyrillic о inside a Latin word
      {"two words", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // Stored words may be one letter shorter or longer than queries: 3 to 33 against 4 to 32.
    EXPECT_EQ(eligible(c.text), c.query) << c.text;
    EXPECT_EQ(eligible_word(c.text), c.stored) << c.text;
  }
}

TEST(RankCandidates, PrefixThenLengthThenBytes) {
  std::vector<Candidate> candidates = {
      {"cart", 3, 0}, {"care", 3, 0}, {"card", 3, 0}, {"cards", 3, 1}, {"bard", 0, 0}};
  rank_candidates(candidates);
  std::vector<std::string> forms;
  for (const auto& c : candidates) forms.push_back(c.form);
  EXPECT_EQ(forms, (std::vector<std::string>{"card", "care", "cart", "cards", "bard"}));
}

}  // namespace
}  // namespace vorlane_search::typo
