#pragma once

// What the staging benchmarks share: the large size the environment may set,
// one scratch folder for the run (removed when it ends, so the large inputs
// do not outlive it on the shared /tmp), and timing both sides, interleaved,
// in fresh workspaces.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sampling.hpp"
#include "side_by_side.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_bench::staging {

inline const int kRounds = rounds_from("STAGING_BENCH_ROUNDS", 3);

// The large entry's, the MDD's and the download's size: STAGING_BENCH_MIB,
// else 256 MiB, what `make bench` can afford on a shared machine (the
// largest case keeps about three copies on disk and one in memory).
inline int large_mib() {
  return rounds_from("STAGING_BENCH_MIB", 256);
}
inline std::uint64_t large_bytes() {
  return static_cast<std::uint64_t>(large_mib()) << 20;
}

// Says in the output which size a large case ran at.
inline void label_large_size(benchmark::State& state) {
  state.SetLabel(std::to_string(large_mib()) + " MiB (STAGING_BENCH_MIB)");
}

inline const std::filesystem::path& bench_folder() {
  static const vorlane_testing::TestFolder folder;
  return folder.path();
}

inline std::filesystem::path fresh_workspace() {
  const auto workspace = bench_folder() / "workspace";
  std::filesystem::remove_all(workspace);
  std::filesystem::create_directories(workspace);
  return workspace;
}

// Both sides each round, interleaved, each in a fresh workspace made
// outside its timing.
template <class Ours, class Plain>
void in_fresh_workspaces(benchmark::State& state, Ours&& ours_work, Plain&& plain_work) {
  std::vector<double> ours;
  std::vector<double> plain;
  for (auto _ : state) {
    auto workspace = fresh_workspace();
    timed(ours, [&] { ours_work(workspace); });
    workspace = fresh_workspace();
    timed(plain, [&] { plain_work(workspace); });
  }
  std::filesystem::remove_all(bench_folder() / "workspace");
  report_versus(state, std::move(ours), std::move(plain), "plain_");
}

}  // namespace vorlane_bench::staging
