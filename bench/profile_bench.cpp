// Backup and restore of a profile against the plain copy of the same tree
// (`cp -a` then `sync`), on the same data in the same run. The extra cost of
// the lifecycle should be the hashing and the flushes, nothing else.
//
// The tree looks like a real library: a few large dictionary databases and
// tens of thousands of small resource files (pictures and sounds of mixed
// sizes, a thousand to a folder), plus a catalog and user settings. It is
// 64 MiB by default; VORLANE_PROFILE_BENCH_MB=1024 makes it 1 GiB (about
// 40,000 files), and VORLANE_PROFILE_BENCH_RUNS sets the runs of each side
// (5). Each benchmark reports p50 and p95 of both sides and the ratio of the
// p50s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sampling.hpp"
#include "vorlane_host/profile/backup.hpp"
#include "vorlane_host/profile/restore.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_storage/catalog/catalog.hpp"
#include "vorlane_storage/user_data/user_data.hpp"

namespace {

namespace stdfs = std::filesystem;
using vorlane_bench::percentile;
using vorlane_bench::seconds_since;
using vorlane_host::profile_upgrade::backup_locked;
using vorlane_host::profile_upgrade::restore_profile_backup;

std::size_t profile_megabytes() {
  const char* text = std::getenv("VORLANE_PROFILE_BENCH_MB");
  return text != nullptr ? std::max<std::size_t>(1, std::strtoull(text, nullptr, 10)) : 64;
}

void write_random(const stdfs::path& path, std::size_t bytes, std::mt19937_64& random) {
  stdfs::create_directories(path.parent_path());
  std::vector<std::uint64_t> words((bytes + 7) / 8);
  for (auto& word : words) word = random();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(bytes));
}

// The large databases take 45 % of the bytes, in four files of 40, 27, 20
// and 13 % of that share; the rest are resources whose sizes spread evenly
// on a log scale from 512 B to 64 KiB (about 13 KiB on average).
// Returns the number of files made.
std::size_t make_profile(const stdfs::path& profile) {
  std::mt19937_64 random(7);
  const std::size_t total = profile_megabytes() * 1024 * 1024;
  const std::size_t large = total * 45 / 100;
  const std::size_t shares[] = {40, 27, 20, 13};
  for (std::size_t d = 0; d < std::size(shares); ++d) {
    auto version = profile / "packages" / ("dict-" + std::to_string(d)) / "v1";
    write_random(version / "content.sqlite", large * shares[d] / 100, random);
  }
  std::uniform_real_distribution<double> log_size(std::log(512.0), std::log(64.0 * 1024));
  std::size_t made = large;
  std::size_t r = 0;
  for (; made < total; ++r) {
    auto folder = profile / "packages" / ("dict-" + std::to_string(r % std::size(shares))) / "v1" /
                  "resources" / ("part-" + std::to_string(r / 4000));
    auto bytes = static_cast<std::size_t>(std::exp(log_size(random)));
    write_random(folder / ("res-" + std::to_string(r) + ".bin"), bytes, random);
    made += bytes;
  }
  (void)vorlane_storage::catalog::Catalog::open(profile);
  (void)vorlane_storage::user_data::UserData::open(profile);
  // Neither side should pay for flushing the tree just made.
  ::sync();
  return std::size(shares) + r + 2;
}

int repetitions() {
  const char* text = std::getenv("VORLANE_PROFILE_BENCH_RUNS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 5;
}

void report(benchmark::State& state, const std::vector<double>& ours,
            const std::vector<double>& plain, std::size_t files) {
  state.counters["p50_ms"] = percentile(ours, 0.5) * 1e3;
  state.counters["p95_ms"] = percentile(ours, 0.95) * 1e3;
  state.counters["cp_sync_p50_ms"] = percentile(plain, 0.5) * 1e3;
  state.counters["cp_sync_p95_ms"] = percentile(plain, 0.95) * 1e3;
  state.counters["ratio_p50"] = percentile(ours, 0.5) / percentile(plain, 0.5);
  state.counters["profile_MB"] = static_cast<double>(profile_megabytes());
  state.counters["files"] = static_cast<double>(files);
}

double cp_and_sync(const stdfs::path& from, const stdfs::path& to) {
  stdfs::remove_all(to);
  auto start = std::chrono::steady_clock::now();
  std::string command = "cp -a '" + from.string() + "' '" + to.string() + "' && sync";
  if (std::system(command.c_str()) != 0) std::abort();
  return seconds_since(start);
}

struct Scene {
  stdfs::path root = stdfs::temp_directory_path() / "vorlane-profile-bench";
  stdfs::path profile = root / "profile";
  std::size_t files = 0;
  Scene() {
    stdfs::remove_all(root);
    files = make_profile(profile);
  }
  ~Scene() { stdfs::remove_all(root); }
};

void BM_Backup(benchmark::State& state) {
  Scene scene;
  auto capabilities =
      *vorlane_module_contracts::compatibility::CoreCapabilities::v1("1.0.0", "bench");
  std::vector<double> ours, plain;
  for (auto _ : state) {
    for (int i = 0; i < repetitions(); ++i) {
      auto root = scene.root / "backups";
      stdfs::remove_all(root);
      auto start = std::chrono::steady_clock::now();
      auto backup = backup_locked(scene.profile, capabilities, {std::nullopt, root});
      ours.push_back(seconds_since(start));
      if (!backup) state.SkipWithError(backup.error().text().c_str());
      plain.push_back(cp_and_sync(scene.profile, scene.root / "copy"));
    }
  }
  report(state, ours, plain, scene.files);
}
BENCHMARK(BM_Backup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Restore(benchmark::State& state) {
  Scene scene;
  auto capabilities =
      *vorlane_module_contracts::compatibility::CoreCapabilities::v1("1.0.0", "bench");
  auto backup = backup_locked(scene.profile, capabilities, {std::nullopt, scene.root / "backups"});
  if (!backup) {
    state.SkipWithError(backup.error().text().c_str());
    return;
  }
  std::vector<double> ours, plain;
  for (auto _ : state) {
    for (int i = 0; i < repetitions(); ++i) {
      auto start = std::chrono::steady_clock::now();
      auto restored = restore_profile_backup(scene.profile, backup->folder);
      ours.push_back(seconds_since(start));
      if (!restored) {
        state.SkipWithError(restored.error().text().c_str());
        return;
      }
      stdfs::remove_all(restored->preserved);
      plain.push_back(cp_and_sync(backup->folder, scene.root / "copy"));
    }
  }
  report(state, ours, plain, scene.files);
}
BENCHMARK(BM_Restore)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
