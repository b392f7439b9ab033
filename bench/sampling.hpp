#pragma once

// How the benchmarks that time whole runs in seconds take and read their
// samples: the time since a start, a round count the environment may set,
// and nearest-rank percentiles.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace vorlane_bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The positive count in environment variable `variable`, else `fallback`.
inline int rounds_from(const char* variable, int fallback) {
  const char* text = std::getenv(variable);
  const int given = text != nullptr ? std::atoi(text) : 0;
  return given > 0 ? given : fallback;
}

// The sample at fraction `p` (0 to 1) of the sorted samples, nearest rank.
inline double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace vorlane_bench
