/*
 * Checks dictionary lookup of Russian words against the embedded data, from the raw readings up to
 * the lemmas drawn from them, and the refusal of damaged data. The lookup tests share one
 * analyser, built on first use.
 */
#include "vorlane_search/morphology/russian_analyser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "morphology/embedded_data.hpp"
#include "vorlane_search/morphology/loading.hpp"

namespace vorlane_search::morphology {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;

const RussianAnalyser& analyser() {
  static const RussianAnalyser built = *RussianAnalyser::build_embedded();
  return built;
}

TEST(RussianAnalyser, NormalFormsOfDictionaryWords) {
  struct Case {
    const char* word;
    std::vector<std::string> lemmas;
  };
  const Case cases[] = {
      {"кошки", {"кошка"}},
      {"людьми", {"человек"}},        // suppletive plural
      {"стали", {"стать", "сталь"}},  // verb and noun readings both
      {"кошка", {"кошка"}},           // a normal form gives itself
  };
  for (const auto& c : cases) {
    auto lemmas = russian_lemmas(analyser(), c.word);
    // Only the presence of a lemma is required, so extra readings or another order do not fail the
    // test.
    for (const auto& lemma : c.lemmas) EXPECT_THAT(lemmas, Contains(lemma)) << c.word;
  }
}

TEST(RussianAnalyser, ReadingsCarryTheirParadigmForm) {
  auto readings = analyser().analyse("кошка");
  ASSERT_TRUE(readings.has_value());
  ASSERT_FALSE(readings->empty());
  // Index 0 is the first form of the paradigm, which for this word is the normal form itself.
  EXPECT_EQ(readings->front().form_index, 0);
  EXPECT_EQ(readings->front().normal_form, "кошка");
}

TEST(RussianAnalyser, OnlyExactDictionaryForms) {
  // Unknown words are not guessed, and е is not read as ё.
  for (const char* word : {"кошкаааа", "ежик", "абвгд", "xyz", ""}) {
    EXPECT_THAT(russian_lemmas(analyser(), word), IsEmpty()) << word;
  }
  EXPECT_THAT(russian_lemmas(analyser(), "ёжик"), Contains("ёжик"));
}

TEST(RussianAnalyser, RefusesBrokenData) {
  std::vector<std::byte> damaged(256, std::byte{0x5A});
  EXPECT_EQ(RussianAnalyser::build({}).error().code, "invalid_data");
  EXPECT_EQ(RussianAnalyser::build(damaged).error().code, "invalid_data");
  auto data = embedded::russian_data();
  // Both cuts keep the start of the data intact, so a check of the opening bytes alone is not
  // enough. The second loses just the last four bytes, which a reader notices only by comparing
  // section lengths with what remains.
  for (auto size : {data.size() / 2, data.size() - 4}) {
    EXPECT_EQ(RussianAnalyser::build(data.first(size)).error().code, "invalid_data") << size;
  }
}

}  // namespace
}  // namespace vorlane_search::morphology
