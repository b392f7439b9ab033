// starter_bench, its MDX half: the MDX importer starter beside a plain baseline in the same run:
// a 100,000-entry MDX (each card with a link and a picture) and an MDD
// beside it (VORLANE_STARTER_BENCH_MDD_MIB MiB in 256 KiB resources, 256 by
// default) through the worker as a job runs it (source hashing, resources
// streamed through the outbox and checked by the host, articles scanned
// with gumbo, batches acknowledged), beside quillet iterating the same pair
// in process (every article read, every resource streamed into a counting
// sink). Reports p50 and p95 per run in milliseconds and the ratio of the
// medians; VORLANE_STARTER_BENCH_RUNS sets the runs (5 by default).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "import_run.hpp"
#include "quillet/core/iter.hpp"
#include "quillet/mdd/mdd_file.hpp"
#include "quillet/mdx/mdx_file.hpp"
#include "quillet_testing/mdict_writer.hpp"
#include "sampling.hpp"
#include "side_by_side.hpp"

namespace {

using vorlane_mdx_import::testing::ImportRun;
using vorlane_mdx_import::testing::RecordingSink;
using vorlane_model::error::Result;

constexpr int kEntries = 100'000;
constexpr std::size_t kResourceBytes = 256 * 1024;

std::string key_of(int i) {
  return "word" + std::to_string(1'000'000 + i);
}

std::string mdx_bytes() {
  std::vector<quillet_testing::Entry> entries;
  entries.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    entries.push_back({key_of(i), "<b>" + key_of(i) +
                                      "</b> a definition of some length, see <a "
                                      "href=\"entry://" +
                                      key_of((i + 1) % kEntries) + "\">next</a> " +
                                      "<img src=\"img/" + std::to_string(i % 64) + ".png\">"});
  }
  quillet_testing::MdictSpec spec;
  return quillet_testing::build_mdict(spec, entries);
}

std::string mdd_bytes(std::size_t mebibytes) {
  const std::size_t count = mebibytes * 1024 * 1024 / kResourceBytes;
  std::vector<quillet_testing::Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    std::string bytes(kResourceBytes, static_cast<char>('a' + i % 26));
    bytes.replace(0, 8, std::to_string(10'000'000 + i));
    entries.push_back({"\\img\\" + std::to_string(i) + ".png", std::move(bytes)});
  }
  quillet_testing::MdictSpec spec;
  spec.kind = quillet::types::FileKind::Mdd;
  spec.record_block_kind = quillet_testing::BlockKind::Raw;
  spec.record_block_bytes = 1024 * 1024;
  return quillet_testing::build_mdict(spec, entries);
}

class CountingSink final : public quillet::core::records::ByteSink {
 public:
  std::uint64_t bytes = 0;
  Result<void> write_all(std::span<const std::uint8_t> piece) override {
    bytes += piece.size();
    return {};
  }
};

// Every article read and every resource streamed, as the reader alone does it.
void iterate(const std::filesystem::path& mdx_path, const std::filesystem::path& mdd_path) {
  auto mdx = quillet::mdx::MdxFile::open(mdx_path.string());
  auto entries = mdx->entries();
  std::size_t count = 0;
  while (auto entry = entries.next()) count += entry->has_value() ? 1 : 0;
  auto mdd = quillet::mdd::MddFile::open_with_options(mdd_path.string(), {});
  CountingSink sink;
  for (std::uint64_t ordinal = 0;; ++ordinal) {
    auto span = mdd->span_at(ordinal);
    if (!span || !*span) break;
    (void)(*span)->copy_to(sink);
  }
  benchmark::DoNotOptimize(count + sink.bytes);
}

void BM_MdxStarterImport(benchmark::State& state) {
  const auto mebibytes =
      static_cast<std::size_t>(vorlane_bench::rounds_from("VORLANE_STARTER_BENCH_MDD_MIB", 256));
  ImportRun run;
  const auto mdx = run.write("bench.mdx", mdx_bytes());
  const auto mdd = run.write("bench.mdd", mdd_bytes(mebibytes));
  std::vector<double> worker_ms;
  std::vector<double> quillet_ms;
  for (auto _ : state) {
    vorlane_bench::timed(worker_ms, [&] {
      RecordingSink sink;
      sink.keep_resource_bytes = false;
      auto summary = run.run("bench.mdx", {"bench.mdd"}, sink);
      if (!summary || summary->entries != kEntries) state.SkipWithError("import failed");
    });
    vorlane_bench::timed(quillet_ms, [&] { iterate(mdx, mdd); });
  }
  state.counters["mdd_mib"] = static_cast<double>(mebibytes);
  const double ours = vorlane_bench::report(state, worker_ms, "");
  state.counters["ratio_over_quillet_p50"] =
      ours / vorlane_bench::report(state, quillet_ms, "quillet_");
}
BENCHMARK(BM_MdxStarterImport)
    ->Iterations(vorlane_bench::rounds_from("VORLANE_STARTER_BENCH_RUNS", 5))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
