#include "vorlane_search/morphology/english_lemmatiser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "morphology/embedded_data.hpp"
#include "vorlane_search/morphology/loading.hpp"

namespace vorlane_search::morphology {
namespace {

using ::testing::ElementsAreArray;

const EnglishLemmatiser& lemmatiser() {
  static const EnglishLemmatiser built = *EnglishLemmatiser::build_embedded();
  return built;
}

struct BaseFormCase {
  const char* word;
  PartOfSpeech part;
  std::vector<std::string> expected;
};

TEST(EnglishLemmatiser, BaseFormsFollowMorphy) {
  const BaseFormCase cases[] = {
      {"cats", PartOfSpeech::noun, {"cat"}},
      {"cat", PartOfSpeech::noun, {"cat"}},             // a lemma gives itself
      {"boxes", PartOfSpeech::noun, {"box"}},           // -xes
      {"churches", PartOfSpeech::noun, {"church"}},     // -ches
      {"flies", PartOfSpeech::noun, {"flies", "fly"}},  // -ies; "flies" is a noun too
      {"geese", PartOfSpeech::noun, {"goose"}},         // exception list
      {"axes", PartOfSpeech::noun, {"ax", "axis"}},     // several bases, file order
      {"went", PartOfSpeech::verb, {"go"}},             // exception list
      {"saw", PartOfSpeech::verb, {"saw", "see"}},      // itself first, then its bases
      {"hoping", PartOfSpeech::verb, {"hope", "hop"}},  // -ing to -e before -ing dropped
      {"geese", PartOfSpeech::adverb, {}},              // not an adverb
      {"happier", PartOfSpeech::adjective, {"happy"}},  // exception list
      {"nicest", PartOfSpeech::adjective, {"nice"}},    // -est to -e
      {"better", PartOfSpeech::adverb, {"better", "well"}},
      {"quickly", PartOfSpeech::adverb, {"quickly"}},  // adverbs have no rules
      {"xyzzyq", PartOfSpeech::noun, {}},
      {"", PartOfSpeech::noun, {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(lemmatiser().base_forms(c.word, c.part), ElementsAreArray(c.expected))
        << c.word << " as part " << static_cast<int>(c.part);
  }
}

TEST(EnglishLemmatiser, LemmasRunThroughThePartsInOrder) {
  // noun "saw", verb "saw" and "see": repeats are left to the lemma selection.
  EXPECT_THAT(english_lemmas(lemmatiser(), "saw"), ElementsAreArray({"saw", "saw", "see"}));
}

TEST(EnglishLemmatiser, RefusesBrokenData) {
  std::vector<std::byte> damaged(256, std::byte{0x5A});
  EXPECT_EQ(EnglishLemmatiser::build({}).error().code, "invalid_data");
  EXPECT_EQ(EnglishLemmatiser::build(damaged).error().code, "invalid_data");
  auto data = embedded::english_data();
  for (auto size : {data.size() / 2, data.size() - 4}) {
    EXPECT_EQ(EnglishLemmatiser::build(data.first(size)).error().code, "invalid_data") << size;
  }
}

}  // namespace
}  // namespace vorlane_search::morphology
