/*
 * Checks the two decisions that tie text to a language: which language a single word belongs to,
 * and whether an index with a given language label admits that language. Both are plain tables,
 * and each label is tried against English and Russian separately.
 */
#include "vorlane_search/morphology/language.hpp"

#include <gtest/gtest.h>

#include "vorlane_search/morphology/language_filter.hpp"

namespace vorlane_search::morphology {
namespace {

TEST(Language, DetectedFromTheWholeWord) {
  struct Case {
    const char* word;
    std::optional<Language> language;
  };
  // "ё" is U+0451 and lies apart from the block "а" to "я", which ends at U+044F. The gap between
  // them, U+0450, must still be refused, so one widened range would fail here.
  const Case cases[] = {
      {"cat", Language::english}, {"azbycxz", Language::english}, {"кошка", Language::russian},
      {"ёж", Language::russian},  {"яаёп", Language::russian},    {"", std::nullopt},
      {"Cat", std::nullopt},  // not normalized
      {"cat1", std::nullopt},     {"e-mail", std::nullopt},       {"don't", std::nullopt},
      {"big cat", std::nullopt},  {"catкот", std::nullopt},  // mixed scripts
      {"café", std::nullopt},     {"ѐж", std::nullopt},      // U+0450, next to the range
      {"єж", std::nullopt},                                  // U+0454
      {"\xD0", std::nullopt},                                // cut UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(detect_language(c.word), c.language) << c.word;
}

TEST(LanguageFilter, IndexLanguageTable) {
  struct Case {
    const char* index_language;
    bool english;
    bool russian;
  };
  const Case cases[] = {
      {"", true, true},
      {"   ", true, true},
      {"klingon", true, true},
      {"en", true, false},
      {"en-GB", true, false},
      {"English UK", true, false},
      {"EnglishAmerican", true, false},
      {"  ENG_us ", true, false},
      {"Английский", true, false},
      {"ru", false, true},
      {"Русский язык", false, true},
      {"\tRUS\n", false, true},
      {"de", false, false},
      {"German", false, false},
      {"zh_CN", false, false},
      {"ChineseTraditional", false, false},
      {"uk", false, false},      // Ukrainian, not the United Kingdom
      {"english2", true, true},  // unknown text
  };
  // Three outcomes exist: a blank or unknown label admits both languages, a recognised English or
  // Russian one admits just its own, and another recognised language admits neither.
  for (const auto& c : cases) {
    EXPECT_EQ(index_language_admits(c.index_language, Language::english), c.english)
        << c.index_language;
    EXPECT_EQ(index_language_admits(c.index_language, Language::russian), c.russian)
        << c.index_language;
  }
}

}  // namespace
}  // namespace vorlane_search::morphology
