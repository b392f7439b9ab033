// Load time of the two morphology components and the cost of one word's
// lemmas, the work a combined search adds per query word.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "vorlane_search/morphology/english_lemmatiser.hpp"
#include "vorlane_search/morphology/loading.hpp"
#include "vorlane_search/morphology/morphology_plan.hpp"
#include "vorlane_search/morphology/russian_analyser.hpp"

namespace {

using namespace vorlane_search::morphology;

constexpr std::array<std::string_view, 8> kEnglishWords = {
    "cats", "went", "running", "boxes", "happier", "geese", "xyzzy", "children"};
constexpr std::array<std::string_view, 8> kRussianWords = {
    "кошки", "людьми", "стали", "бежали", "красивейший", "дома", "абвгд", "человеческого"};

// The first load of the process, from the start of the thread until both
// languages are set, pages of the embedded data still cold. Runs once.
void BM_FirstProcessLoad(benchmark::State& state) {
  for (auto _ : state) wait_until_morphology_loaded();
}
BENCHMARK(BM_FirstProcessLoad)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_BuildRussianAnalyser(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RussianAnalyser::build_embedded());
}
BENCHMARK(BM_BuildRussianAnalyser)->Unit(benchmark::kMicrosecond);

void BM_BuildEnglishLemmatiser(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(EnglishLemmatiser::build_embedded());
}
BENCHMARK(BM_BuildEnglishLemmatiser)->Unit(benchmark::kMicrosecond);

void BM_EnglishLemmasPerWord(benchmark::State& state) {
  auto lemmatiser = *EnglishLemmatiser::build_embedded();
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(english_lemmas(lemmatiser, kEnglishWords[i++ % kEnglishWords.size()]));
}
BENCHMARK(BM_EnglishLemmasPerWord);

void BM_RussianLemmasPerWord(benchmark::State& state) {
  auto analyser = *RussianAnalyser::build_embedded();
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(russian_lemmas(analyser, kRussianWords[i++ % kRussianWords.size()]));
}
BENCHMARK(BM_RussianLemmasPerWord);

// The whole plan of one word over a scope of four versions, after loading.
void BM_PlanPerWord(benchmark::State& state) {
  wait_until_morphology_loaded();
  constexpr std::array<std::string_view, 4> scope = {"en", "ru", "English UK", ""};
  auto go_on = []() -> vorlane_model::error::Result<void> { return {}; };
  std::size_t i = 0;
  for (auto _ : state) {
    auto word = (i % 2 == 0) ? kEnglishWords[(i / 2) % 8] : kRussianWords[(i / 2) % 8];
    ++i;
    benchmark::DoNotOptimize(plan_morphology(word, scope, go_on));
  }
}
BENCHMARK(BM_PlanPerWord);

}  // namespace
