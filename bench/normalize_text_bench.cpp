// Indexing normalises every headword, sort form and full-text column, so the
// cost per text decides how long a large dictionary takes to index.
#include <benchmark/benchmark.h>

#include <string>

#include "vorlane_model/entry/normalize_text.hpp"

namespace {

void run(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(vorlane_model::entry::normalize_text(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NormalizeAsciiHeadword(benchmark::State& state) {
  run(state, "  Take Off\t");
}
void BM_NormalizeCyrillicHeadword(benchmark::State& state) {
  run(state, " Взлётная  Полоса ");
}
void BM_NormalizeCyrillicArticle(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "Кошка ловит Мышей на Кухне. ";
  run(state, text);
}

BENCHMARK(BM_NormalizeAsciiHeadword);
BENCHMARK(BM_NormalizeCyrillicHeadword);
BENCHMARK(BM_NormalizeCyrillicArticle);

}  // namespace
