// Staging of import sources beside plain work on the same bytes: re-packing
// a ZIP of one large entry and one of 100,000 small entries through
// prepare_zip beside libzip reading the entries plus a plain write of them,
// and staging an MDX with a large MDD beside reading, hashing and writing
// the two files. The archives are made with libzip, not our writer.
// STAGING_BENCH_MIB sets the large entry's and the MDD's size (default 256);
// each case's label says which it ran at.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "staging_bench_support.hpp"
#include "vorlane_desktop/import_sources/mdx.hpp"
#include "vorlane_desktop/import_sources/zip_source.hpp"
#include "vorlane_model/crypto/sha256.hpp"

namespace {

namespace fs = std::filesystem;
namespace staging = vorlane_desktop::import_sources;

using vorlane_bench::staging::bench_folder;
using vorlane_bench::staging::in_fresh_workspaces;
using vorlane_bench::staging::kRounds;
using vorlane_bench::staging::label_large_size;
using vorlane_bench::staging::large_bytes;

constexpr std::size_t kStep = 65'536;

// Bytes that do not compress, so the archive holds what is re-packed.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

void write_noise_file(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string block = noise(1 << 20, 7);
  for (std::uint64_t left = size; left > 0;) {
    const auto part = std::min<std::uint64_t>(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(part));
    left -= part;
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void add_stored(zip_t* archive, const std::string& name, zip_source_t* source) {
  const auto index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) throw std::runtime_error(zip_strerror(archive));
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
}

fs::path one_entry_zip() {
  const auto path = bench_folder() / ("one-" + std::to_string(large_bytes()) + ".zip");
  if (fs::exists(path)) return path;
  const auto data = bench_folder() / "one-entry.bin";
  write_noise_file(data, large_bytes());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  add_stored(archive, "dictionary.dsl", zip_source_file(archive, data.c_str(), 0, -1));
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write the one-entry ZIP");
  fs::remove(data);
  return path;
}

fs::path many_entries_zip() {
  const auto path = bench_folder() / "many.zip";
  if (fs::exists(path)) return path;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  const std::string bytes = noise(100'000 * 64, 11);
  for (std::size_t i = 0; i < 100'000; ++i) {
    auto* source = zip_source_buffer(archive, bytes.data() + i * 64, 64, 0);
    add_stored(archive, "res/" + std::to_string(i) + ".png", source);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write the many-entry ZIP");
  return path;
}

// libzip reading every entry 64 KiB at a time into one plain output file,
// flushed once.
void plain_repack(const fs::path& source, const fs::path& target) {
  int error = 0;
  zip_t* archive = zip_open(source.c_str(), ZIP_RDONLY, &error);
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char> buffer(kStep);
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    for (zip_int64_t got; (got = zip_fread(entry, buffer.data(), kStep)) > 0;) {
      if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got)
        throw std::runtime_error("write");
    }
    zip_fclose(entry);
  }
  ::fsync(out);
  ::close(out);
  zip_discard(archive);
}

void repack_versus_plain(benchmark::State& state, const fs::path& source) {
  const std::atomic<bool> closed{false};
  in_fresh_workspaces(
      state,
      [&](const fs::path& workspace) {
        auto prepared = staging::prepare_zip(source, workspace, 0, std::nullopt, closed);
        if (!prepared) state.SkipWithError(prepared.error().message.c_str());
      },
      [&](const fs::path& workspace) { plain_repack(source, workspace / "plain.bin"); });
}

void BM_RepackOneLargeEntry(benchmark::State& state) {
  label_large_size(state);
  repack_versus_plain(state, one_entry_zip());
}
BENCHMARK(BM_RepackOneLargeEntry)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_RepackHundredThousandEntries(benchmark::State& state) {
  repack_versus_plain(state, many_entries_zip());
}
BENCHMARK(BM_RepackHundredThousandEntries)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// Reads `source` 64 KiB at a time, hashes it with our SHA-256 and writes it
// to `target`, flushed.
void plain_copy_hashed(const fs::path& source, const fs::path& target) {
  const int in = ::open(source.c_str(), O_RDONLY);
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  vorlane_model::crypto::Sha256 hash;
  std::vector<std::uint8_t> buffer(kStep);
  for (ssize_t got; (got = ::read(in, buffer.data(), kStep)) > 0;) {
    hash.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
    if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got)
      throw std::runtime_error("write");
  }
  benchmark::DoNotOptimize(hash.finish());
  ::fsync(out);
  ::close(out);
  ::close(in);
}

fs::path mdx_with_large_mdd() {
  const auto folder = bench_folder() / ("mdx-" + std::to_string(large_bytes()));
  const auto mdx = folder / "dictionary.mdx";
  if (fs::exists(mdx)) return mdx;
  fs::create_directories(folder);
  write_noise_file(folder / "dictionary.mdd", large_bytes());
  write_noise_file(mdx, 1 << 20);
  return mdx;
}

void BM_StageMdxWithLargeMdd(benchmark::State& state) {
  label_large_size(state);
  const auto mdx = mdx_with_large_mdd();
  const auto mdd = fs::path(mdx).replace_extension(".mdd");
  const std::atomic<bool> closed{false};
  in_fresh_workspaces(
      state,
      [&](const fs::path& workspace) {
        auto staged = staging::mdx::prepare(mdx, {}, std::nullopt, workspace, closed);
        if (!staged) state.SkipWithError(staged.error().message.c_str());
      },
      [&](const fs::path& workspace) {
        plain_copy_hashed(mdx, workspace / "dictionary.mdx");
        plain_copy_hashed(mdd, workspace / "dictionary.mdd");
      });
}
BENCHMARK(BM_StageMdxWithLargeMdd)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace
