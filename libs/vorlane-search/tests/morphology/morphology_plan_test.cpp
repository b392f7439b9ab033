/*
 * Checks how a morphology plan turns a word and the language labels of the searched versions into
 * a status, a list of extra forms and the versions they apply to. Most tests pass in a fake
 * source, so loading states and lemmas are set by hand. The last test uses the overload without a
 * source and the real embedded data, and so depends on what the process has loaded.
 */
#include "vorlane_search/morphology/morphology_plan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlane_search::morphology {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Returns the same candidates for every word and language, so a test controls the lemmas fully and
// the plan alone decides what is kept.
class FakeSource final : public MorphologySource {
 public:
  LanguageState english = LanguageState::available;
  LanguageState russian = LanguageState::available;
  std::vector<std::string> candidates;
  // Mutable because start_loading() is const in the interface, yet the calls must be counted.
  mutable int starts = 0;

  void start_loading() const override { ++starts; }
  LanguageState state(Language language) const override {
    return language == Language::english ? english : russian;
  }
  std::vector<std::string> lemmas(Language, std::string_view) const override { return candidates; }
};

vorlane_model::error::Result<void> go_on() {
  return {};
}

MorphologyPlan plan(std::string_view word, std::vector<std::string_view> languages,
                    const MorphologySource& source) {
  auto planned = plan_morphology(word, languages, go_on, source);
  EXPECT_TRUE(planned.has_value());
  // A failed plan is reported above, and the default plan lets the calling test run on to its own
  // checks.
  return planned.value_or(MorphologyPlan{});
}

TEST(MorphologyPlan, KeepsDistinctLemmasInTheirFirstOrder) {
  FakeSource source;
  source.candidates = {"walk", "stroll", "",  "walks", "stroll", "кот", "b",
                       "c",    "d",      "e", "f",     "g",      "h",   "i"};
  // Of the 14 candidates four are filtered out, which leaves ten; the limit of eight then drops
  // "h" and "i".
  auto result = plan("walks", {"en"}, source);
  EXPECT_EQ(result.status, MorphologyStatus::active);
  // The word itself, the empty text, the repeat and the Cyrillic lemma go;
  // the ninth kept lemma "h" and all after it are dropped.
  EXPECT_THAT(result.forms, ElementsAre("walk", "stroll", "b", "c", "d", "e", "f", "g"));
}

TEST(MorphologyPlan, OnlyTheWordItselfGivesNone) {
  FakeSource source;
  source.candidates = {"cat", "cat"};
  EXPECT_EQ(plan("cat", {""}, source).status, MorphologyStatus::none);
}

TEST(MorphologyPlan, WordLengthLimit) {
  FakeSource source;
  // With both languages pending, a word that passes the length check shows as pending and one that
  // fails it as none, without any lemmas being needed.
  source.english = LanguageState::pending;
  source.russian = LanguageState::pending;
  struct Case {
    std::string word;
    MorphologyStatus status;
  };
  std::string russian_64;
  // 64 of these letters fill 128 bytes, so the limit must count characters and not bytes.
  for (int i = 0; i < 64; ++i) russian_64 += "я";
  const Case cases[] = {
      {std::string(64, 'a'), MorphologyStatus::pending},
      {std::string(65, 'a'), MorphologyStatus::none},
      {russian_64, MorphologyStatus::pending},
      {russian_64 + "я", MorphologyStatus::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plan(c.word, {""}, source).status, c.status) << c.word.size();
}

TEST(MorphologyPlan, PendingOnlyWhenTheScopeCouldUseTheLanguage) {
  FakeSource source;
  source.english = LanguageState::pending;
  source.candidates = {"кошка"};
  EXPECT_EQ(plan("cats", {"en"}, source).status, MorphologyStatus::pending);
  // An English word cannot use a German or a Russian version, so the pending English data is not
  // worth waiting for.
  EXPECT_EQ(plan("cats", {"de", "ru"}, source).status, MorphologyStatus::none);
  EXPECT_EQ(plan("cat's", {"en"}, source).status, MorphologyStatus::none);
  // Russian loaded, English still loading.
  auto russian = plan("кошки", {"de", "", "ru", "en"}, source);
  // The pending English state must not hold back a Russian word.
  EXPECT_EQ(russian.status, MorphologyStatus::active);
  // These are positions in the language list: "" at 1 and "ru" at 2 admit Russian, "de" at 0 and
  // "en" at 3 do not.
  EXPECT_THAT(russian.admitted_versions, ElementsAre(1, 2));
  // The first and the last of the four plans above count.
  EXPECT_EQ(source.starts, 2);  // only the words that could use the data start the loading
}

TEST(MorphologyPlan, UnavailableLanguageGivesNone) {
  FakeSource source;
  source.english = LanguageState::unavailable;
  // A usable lemma is on offer, so the status none can come only from the unavailable language.
  source.candidates = {"cat"};
  EXPECT_EQ(plan("cats", {"en"}, source).status, MorphologyStatus::none);
}

TEST(MorphologyPlan, CancellationEndsThePlan) {
  FakeSource source;
  source.candidates = {"cat", "kitten"};
  // The check passes `allowed` times and then fails. With allowed = 3 it is the fourth call that
  // cancels, so a plan over two candidates must ask at least four times and must pass the error on
  // each time.
  for (int allowed = 0; allowed < 4; ++allowed) {
    int calls = 0;
    CancelCheck check = [&]() -> vorlane_model::error::Result<void> {
      if (calls++ < allowed) return {};
      return vorlane_model::error::fail("cancelled", "Операция отменена");
    };
    std::vector<std::string_view> languages{"en"};
    auto planned = plan_morphology("cats", languages, check, source);
    ASSERT_FALSE(planned.has_value()) << allowed;
    EXPECT_EQ(planned.error().code, "cancelled");
  }
}

TEST(ProcessMorphology, PendingBeforeLoadThenLemmas) {
  // Each test runs in a process of its own, so nothing has loaded yet.
  EXPECT_EQ(language_state(Language::russian), LanguageState::pending);
  // These checks must stay ahead of the wait below, which changes the state for the whole process.
  EXPECT_EQ(language_state(Language::english), LanguageState::pending);
  EXPECT_THAT(lemmas(Language::english, "cats"), IsEmpty());

  wait_until_morphology_loaded();
  ASSERT_EQ(language_state(Language::russian), LanguageState::available);
  ASSERT_EQ(language_state(Language::english), LanguageState::available);

  // Positions matter below: English is admitted at 1 and 2, Russian at 0 and 2, since the empty
  // label admits both.
  std::vector<std::string_view> scope{"ru", "en", ""};
  auto english = plan_morphology("went", scope, go_on);
  ASSERT_TRUE(english.has_value());
  EXPECT_EQ(english->status, MorphologyStatus::active);
  EXPECT_THAT(english->forms, ElementsAre("go"));
  EXPECT_THAT(english->admitted_versions, ElementsAre(1, 2));

  auto russian = plan_morphology("стали", scope, go_on);
  ASSERT_TRUE(russian.has_value());
  EXPECT_EQ(russian->status, MorphologyStatus::active);
  // Contains leaves room for further readings of the word and does not fix their order.
  EXPECT_THAT(russian->forms, Contains("стать"));
  EXPECT_THAT(russian->forms, Contains("сталь"));
  EXPECT_THAT(russian->admitted_versions, ElementsAre(0, 2));
}

}  // namespace
}  // namespace vorlane_search::morphology
