/*
 * Checks the key choice with a table of entries and the link record against a literal string. A
 * row whose expected keys are nullopt stands for an entry that cannot be filed at all.
 */
#include "vorlane_mdict_export/article_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorlane_mdict_export {
namespace {

using vorlane_model::entry::Headword;
using vorlane_model::entry::HeadwordKind;
using vorlane_model::entry::ImportedEntry;

constexpr auto kPrimary = HeadwordKind::primary;
constexpr auto kAlternate = HeadwordKind::alternate;

// Sets just the three fields that article_keys reads.
ImportedEntry entry_of(std::vector<Headword> headwords, std::string display,
                       std::vector<std::string> raw = {}) {
  ImportedEntry entry;
  entry.headwords = std::move(headwords);
  entry.display_headword = std::move(display);
  entry.raw_headwords = std::move(raw);
  return entry;
}

TEST(ArticleKeysTest, TheMainKeyAndTheDistinctOtherHeadwords) {
  // The first row joins order and repeats: b, a, c, a, b gives main a, then b and c, and the
  // display headword x appears nowhere. In the second the empty primary is passed over, so D is
  // the main key and e an alternate.
  const struct {
    const char* name;
    ImportedEntry entry;
    std::optional<ArticleKeys> keys;
  } cases[] = {
      {"the first primary wins over the display headword",
       entry_of({{"b", "b", kAlternate},
                 {"a", "a", kPrimary},
                 {"c", "c", kAlternate},
                 {"a", "a", kPrimary},
                 {"b", "b", HeadwordKind::expanded}},
                "x"),
       ArticleKeys{"a", {"b", "c"}}},
      {"without a primary the display headword",
       entry_of({{"e", "e", kAlternate}, {"", "", kPrimary}}, "D"), ArticleKeys{"D", {"e"}}},
      {"without a display headword the first headword",
       entry_of({{"f", "f", kAlternate}, {"g", "g", kAlternate}}, ""), ArticleKeys{"f", {"g"}}},
      {"a raw headword as the last resort", entry_of({}, "", {"", "r"}), ArticleKeys{"r", {}}},
      {"nothing to find it by", entry_of({{"", "", kPrimary}}, "", {""}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto keys = article_keys(c.entry);
    ASSERT_EQ(keys.has_value(), c.keys.has_value());
    // Both sides agree on having a value by now, so this one test covers both dereferences below.
    if (!keys) continue;
    EXPECT_EQ(keys->main, c.keys->main);
    EXPECT_EQ(keys->alternates, c.keys->alternates);
  }
}

TEST(ArticleKeysTest, AnAlternateRecordLinksToTheMainKey) {
  EXPECT_EQ(link_record("кот"), "@@@LINK=кот\r\n");
}

}  // namespace
}  // namespace vorlane_mdict_export
