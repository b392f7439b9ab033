#pragma once

// Timing helpers of the benchmarks that set our code beside a plain
// baseline on the same data in the same run: samples in milliseconds, their
// p50 and p95 as counters, and the ratio of the two p50s.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vorlane_bench {

using Clock = std::chrono::steady_clock;

// Sorts the samples and reports their p50 and p95 under `prefix`; answers
// the p50.
inline double report(benchmark::State& state, std::vector<double>& samples,
                     const std::string& prefix) {
  std::sort(samples.begin(), samples.end());
  state.counters[prefix + "p50_ms"] = samples[samples.size() / 2];
  state.counters[prefix + "p95_ms"] = samples[samples.size() * 95 / 100];
  return samples[samples.size() / 2];
}

template <class Work>
void timed(std::vector<double>& samples, Work&& work) {
  const auto start = Clock::now();
  work();
  samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

template <class Work>
void sampled(benchmark::State& state, Work&& work) {
  std::vector<double> samples;
  for (auto _ : state) timed(samples, work);
  report(state, samples, "");
}

// Both sides' p50 and p95, the baseline's under `baseline_prefix`, and the
// ratio of the two p50s.
inline void report_versus(benchmark::State& state, std::vector<double> ours,
                          std::vector<double> plain, const std::string& baseline_prefix) {
  const double ours_p50 = report(state, ours, "");
  state.counters["ratio_p50"] = ours_p50 / report(state, plain, baseline_prefix);
}

// The ratio needs both medians, so one benchmark times both, interleaved;
// the baseline's figures carry `baseline_prefix`.
template <class Work, class Baseline>
void versus(benchmark::State& state, Work&& work, Baseline&& baseline,
            const std::string& baseline_prefix) {
  std::vector<double> ours;
  std::vector<double> plain;
  for (auto _ : state) {
    timed(ours, work);
    timed(plain, baseline);
  }
  report_versus(state, std::move(ours), std::move(plain), baseline_prefix);
}

}  // namespace vorlane_bench
