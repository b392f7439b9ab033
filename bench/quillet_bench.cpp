// Reading a writer-made MDict dictionary of 500,000 entries (about 300 MB of
// article text in zlib blocks of 64 KiB) and its resource file of 20,000
// resources. Each measure runs beside its floor on the same blocks in the
// same run: plain zlib `uncompress` of the stored record blocks, which is
// the least any reader of the file must spend. Counters give p50 and p95 of
// the samples and the ratio of the reader's p50 to the floor's.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quillet/core/iter.hpp"
#include "quillet/format/common/source.hpp"
#include "quillet/mdd/mdd_file.hpp"
#include "quillet/mdx/mdx_file.hpp"
#include "quillet_testing/mdict_writer.hpp"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kEntries = 500000;
constexpr std::size_t kArticleBytes = 600;
constexpr std::size_t kResources = 20000;
constexpr std::size_t kBlockBytes = 64 * 1024;
// With 2,000 samples the p95 is the one at sorted index 1899 (0.95 * 1999 = 1899.05, cut down),
// which leaves 100 slower ones above it, so a few stray pauses do not decide the figure.
constexpr std::size_t kLookupSamples = 2000;

// Adding 1,000,000 gives each number seven digits, from word1000000 to word1499999, so the keys'
// text order is also their numeric order. The lookups rely on this when they work out a key's
// block from its index.
std::string key_of(std::size_t i) {
  return "word" + std::to_string(1000000 + i);
}

// Article text from a fixed vocabulary, so it compresses like prose does.
std::string article(std::size_t i, std::mt19937_64& random) {
  // Built on the first call and kept, so the 500,000 articles share one list.
  static const std::vector<std::string> vocabulary = [] {
    std::vector<std::string> words;
    const char* syllables[] = {"ka", "ro", "mi", "ten", "sul", "var", "po", "lin", "de", "shu"};
    for (int n = 0; n < 3000; ++n) {
      std::string word;
      // Spells n by its decimal digits, lowest first, and goes on past the last digit while the
      // word is under three letters. So 12 gives "mi" + "ro", 3 gives just "ten", and 0 gives "ka"
      // twice, as one "ka" is too short.
      for (int k = n; word.size() < 3 || k > 0; k /= 10) word += syllables[k % 10];
      words.push_back(word);
    }
    return words;
  }();
  std::string text = "<b>" + key_of(i) + "</b> ";
  // The length is tested before a word is added, so an article ends a few bytes past kArticleBytes
  // rather than below it. Each word takes two draws in a fixed order, one for the word and one for
  // the separator, so the same seed gives the same text.
  while (text.size() < kArticleBytes) {
    text += vocabulary[random() % vocabulary.size()];
    text += random() % 9 == 0 ? ". " : " ";
  }
  return text;
}

// The two vectors run in parallel: entry i of each describes record block i in file order. The
// payloads stay in memory, so the floor pays for decoding and not for reading the disk.
struct StoredBlocks {
  std::vector<std::string> stored;  // payloads after the 8-byte block head
  std::vector<std::size_t> decoded_sizes;
};

// Writes both files, then reads their record blocks back for the floor, and removes the folder at
// the end. The process id in the folder name keeps two runs at the same time apart.
struct Fixture {
  stdfs::path folder;
  std::string mdx_path;
  std::string mdd_path;
  std::uint64_t article_bytes = 0;
  StoredBlocks mdx_blocks;
  StoredBlocks mdd_blocks;

  Fixture() {
    folder = stdfs::temp_directory_path() / ("quillet-bench-" + std::to_string(::getpid()));
    stdfs::create_directories(folder);
    std::mt19937_64 random(7);
    std::vector<quillet_testing::Entry> entries;
    entries.reserve(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
      entries.push_back({key_of(i), article(i, random)});
      // Summed from the generated text, not from the file, so that BM_Iterate can check the
      // reader's total against an independent figure.
      article_bytes += entries.back().value.size();
    }
    quillet_testing::MdictSpec spec;
    spec.keys_per_block = 2000;
    spec.record_block_bytes = kBlockBytes;
    mdx_path = (folder / "bench.mdx").string();
    quillet_testing::write_file(mdx_path, quillet_testing::build_mdict(spec, entries));
    // The articles are on disk by now; this lets go of some 300 MB before the resources are
    // generated.
    entries.clear();
    entries.shrink_to_fit();
    std::vector<quillet_testing::Entry> resources;
    for (std::size_t i = 0; i < kResources; ++i) {
      std::string bytes(1000 + random() % 6000, '\0');
      // Keeping each byte under 16 leaves four random bits in eight, so a resource packs to
      // roughly half its size. Fully random bytes would not shrink at all and would make decoding
      // unlike real work.
      for (char& c : bytes) c = static_cast<char>(random() % 16);
      resources.push_back({"\\img\\" + std::to_string(100000 + i) + ".png", std::move(bytes)});
    }
    // The same spec serves the resource file, so its key and record block sizes carry over and
    // only the kind changes.
    spec.kind = quillet::types::FileKind::Mdd;
    mdd_path = (folder / "bench.mdd").string();
    quillet_testing::write_file(mdd_path, quillet_testing::build_mdict(spec, resources));
    mdx_blocks = stored_blocks(mdx_path, quillet::types::FileKind::Mdx);
    mdd_blocks = stored_blocks(mdd_path, quillet::types::FileKind::Mdd);
  }
  ~Fixture() {
    std::error_code ignored;
    stdfs::remove_all(folder, ignored);
  }

  // Takes the block positions from the reader's own layout, then reads the raw bytes past the
  // reader. The file therefore has to be written in full before this runs.
  static StoredBlocks stored_blocks(const std::string& path, quillet::types::FileKind kind) {
    auto file = quillet::core::MdictFile::open(path, kind, {});
    auto source = quillet::format::common::source::FileSource::open(path);
    StoredBlocks out;
    for (const auto& block : file->layout().record_blocks) {
      auto bytes = (*source)->read_exact_at(block.stored_offset, block.stored_size, "bench");
      out.stored.emplace_back(bytes->begin() + 8, bytes->end());
      out.decoded_sizes.push_back(block.decoded_size);
    }
    return out;
  }
};

// Built on the first call and shared by all the benchmarks here. Each of them calls it before its
// timing loop, so making the files is not part of any measure, and the folder goes when the
// process ends.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's samples keep their order. The index is cut down, not
// rounded: five samples give index 2 for p50 and 3 for p95 (0.95 * 4 = 3.8). There must be at
// least one sample, since size() - 1 wraps at zero.
double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))];
}

// The caller passes the same buffer again and again, so it allocates only when a block is larger
// than those before it. The length goes in as the room available and must be set anew for each
// call, because zlib overwrites it with the bytes written.
void uncompress_block(const StoredBlocks& blocks, std::size_t i, std::vector<Bytef>& out) {
  out.resize(blocks.decoded_sizes[i]);
  uLongf length = static_cast<uLongf>(out.size());
  int status =
      uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(blocks.stored[i].data()),
                 static_cast<uLong>(blocks.stored[i].size()));
  if (status != Z_OK) std::abort();
  benchmark::DoNotOptimize(out.data());
}

// Samples are in seconds and `scale` turns them into `unit`; the ratio uses the unscaled values.
// An empty floor leaves out the floor and ratio counters. Those names do not contain `name`, so a
// benchmark can report one measure with a floor, while BM_Open reports two without.
void report(benchmark::State& state, const std::string& name, const std::vector<double>& reader,
            const std::vector<double>& floor, double scale, const char* unit) {
  double p50 = percentile(reader, 0.5);
  state.counters[name + "_p50_" + unit] = p50 * scale;
  state.counters[name + "_p95_" + unit] = percentile(reader, 0.95) * scale;
  if (floor.empty()) return;
  double floor_p50 = percentile(floor, 0.5);
  state.counters["floor_p50_" + std::string(unit)] = floor_p50 * scale;
  state.counters["floor_p95_" + std::string(unit)] = percentile(floor, 0.95) * scale;
  state.counters["ratio"] = p50 / floor_p50;
}

void BM_Open(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<double> opens;
  std::vector<double> first_lookups;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      auto start = Clock::now();
      // Each round opens a new reader, so each first lookup is truly the first for its reader. It
      // is timed apart from the open, which shows any work that opening puts off until a key is
      // asked for.
      auto dictionary = quillet::mdx::MdxFile::open(f.mdx_path);
      opens.push_back(seconds_since(start));
      start = Clock::now();
      auto found = dictionary->lookup(key_of(12345));
      first_lookups.push_back(seconds_since(start));
      if (!found || !*found) state.SkipWithError("lookup failed");
    }
  }
  report(state, "open", opens, {}, 1e3, "ms");
  report(state, "first_lookup", first_lookups, {}, 1e3, "ms");
}

// Keys spread over the file: each lookup lands in a record block the cache
// does not hold, so it costs a block decode; the floor is `uncompress` of
// that same block.
void BM_LookupCold(benchmark::State& state) {
  Fixture& f = fixture();
  auto dictionary = quillet::mdx::MdxFile::open(f.mdx_path);
  (void)dictionary->lookup(key_of(0));
  std::mt19937_64 random(11);
  std::vector<double> lookups;
  std::vector<double> floor;
  std::vector<Bytef> out;
  for (auto _ : state) {
    for (std::size_t s = 0; s < kLookupSamples; ++s) {
      std::size_t i = random() % kEntries;
      auto start = Clock::now();
      auto found = dictionary->lookup(key_of(i));
      lookups.push_back(seconds_since(start));
      if (!found || !*found) state.SkipWithError("lookup failed");
      // Articles are nearly equal in length, so a key's share of the entries is also its share of
      // the blocks: with 4,600 blocks, key 250,000 falls in block 2,300. The multiplication has to
      // come first, as blocks divided by entries is zero in integers.
      std::size_t block = i * f.mdx_blocks.stored.size() / kEntries;
      // The floor is timed right after its lookup, so a change in the machine's speed during the
      // run touches both sides alike.
      start = Clock::now();
      uncompress_block(f.mdx_blocks, block, out);
      floor.push_back(seconds_since(start));
    }
  }
  report(state, "lookup", lookups, floor, 1e6, "us");
  state.counters["lookups_per_s"] = 1.0 / percentile(lookups, 0.5);
}

// The same key again: its blocks are in the caches, so nothing is decoded.
void BM_LookupWarm(benchmark::State& state) {
  Fixture& f = fixture();
  auto dictionary = quillet::mdx::MdxFile::open(f.mdx_path);
  std::vector<double> lookups;
  std::vector<double> floor;
  std::vector<Bytef> out;
  std::size_t i = 250000;
  (void)dictionary->lookup(key_of(i));
  for (auto _ : state) {
    for (std::size_t s = 0; s < kLookupSamples; ++s) {
      auto start = Clock::now();
      auto found = dictionary->lookup(key_of(i));
      lookups.push_back(seconds_since(start));
      if (!found || !*found) state.SkipWithError("lookup failed");
      start = Clock::now();
      // The floor still decodes the block each time, so here the ratio compares a cached answer
      // with the decode it saves and can fall well below 1.
      uncompress_block(f.mdx_blocks, i * f.mdx_blocks.stored.size() / kEntries, out);
      floor.push_back(seconds_since(start));
    }
  }
  report(state, "lookup", lookups, floor, 1e6, "us");
  state.counters["lookups_per_s"] = 1.0 / percentile(lookups, 0.5);
}

void BM_Iterate(benchmark::State& state) {
  Fixture& f = fixture();
  auto dictionary = quillet::mdx::MdxFile::open(f.mdx_path);
  std::vector<double> passes;
  std::vector<double> floor;
  std::vector<Bytef> out;
  for (auto _ : state) {
    auto start = Clock::now();
    std::uint64_t bytes = 0;
    auto entries = dictionary->entries();
    // An empty result from next() ends the pass, while a filled one may still hold an error, hence
    // the second test inside the loop.
    while (auto entry = entries.next()) {
      if (!*entry) {
        state.SkipWithError("iteration failed");
        break;
      }
      bytes += (*entry)->text.size();
    }
    passes.push_back(seconds_since(start));
    // A pass that skipped or cut articles would look fast, so the byte total has to match exactly.
    if (bytes != f.article_bytes) state.SkipWithError("iteration lost text");
    start = Clock::now();
    for (std::size_t b = 0; b < f.mdx_blocks.stored.size(); ++b)
      uncompress_block(f.mdx_blocks, b, out);
    floor.push_back(seconds_since(start));
  }
  // Throughput: the p50 pass time turned into MB/s (so p95 is the slower pass).
  double mb = static_cast<double>(f.article_bytes) / 1e6;
  state.counters["iterate_p50_MBps"] = mb / percentile(passes, 0.5);
  state.counters["iterate_p95_MBps"] = mb / percentile(passes, 0.95);
  state.counters["floor_p50_MBps"] = mb / percentile(floor, 0.5);
  state.counters["floor_p95_MBps"] = mb / percentile(floor, 0.95);
  // This ratio is of times, not of the MB/s figures above: 2 means that the reader takes twice as
  // long as plain decoding.
  state.counters["ratio"] = percentile(passes, 0.5) / percentile(floor, 0.5);
}

// Counts the bytes and reports success without storing them, so the pass measures the reader's
// copying out and not the cost of a destination.
struct DiscardingSink : quillet::core::records::ByteSink {
  std::uint64_t bytes = 0;
  vorlane_model::error::Result<void> write_all(std::span<const std::uint8_t> piece) override {
    bytes += piece.size();
    return {};
  }
};

void BM_ResourceSpans(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<double> opens;
  std::vector<double> passes;
  std::vector<double> floor;
  std::vector<Bytef> out;
  std::uint64_t total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    // A new reader for each pass, so no pass gains from blocks an earlier one left in a cache. Its
    // open time is kept out of the pass time.
    auto mdd = quillet::mdd::MddFile::open_with_options(f.mdd_path, {});
    opens.push_back(seconds_since(start));
    start = Clock::now();
    DiscardingSink sink;
    for (std::uint64_t n = 0; n < kResources; ++n) {
      auto span = mdd->span_at(n);
      if (!span || !*span || !(*span)->copy_to(sink)) state.SkipWithError("span failed");
    }
    passes.push_back(seconds_since(start));
    total = sink.bytes;
    start = Clock::now();
    for (std::size_t b = 0; b < f.mdd_blocks.stored.size(); ++b)
      uncompress_block(f.mdd_blocks, b, out);
    floor.push_back(seconds_since(start));
  }
  double mb = static_cast<double>(total) / 1e6;
  report(state, "open", opens, {}, 1e3, "ms");
  state.counters["spans_p50_MBps"] = mb / percentile(passes, 0.5);
  state.counters["spans_p95_MBps"] = mb / percentile(passes, 0.95);
  state.counters["floor_p50_MBps"] = mb / percentile(floor, 0.5);
  state.counters["ratio"] = percentile(passes, 0.5) / percentile(floor, 0.5);
}

BENCHMARK(BM_Open)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupCold)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupWarm)->Iterations(1)->Unit(benchmark::kMillisecond);
// One iteration of this and the next benchmark yields one sample, so five are needed for
// percentiles. The three above collect their samples in an inner loop and run once.
BENCHMARK(BM_Iterate)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResourceSpans)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
