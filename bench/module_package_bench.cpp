// Module packages at 50 MB, each beside a plain baseline on the same bytes in
// the same run, with p50, p95 and the ratio of the medians:
// - verify_package (end record, central directory, the signature, the
//   manifest rules, every payload file inflated and hashed, the whole
//   archive hashed) beside one SHA-256 of the package file plus one Ed25519
//   verification of its manifest;
// - download::download over loopback TLS (streamed into the partial file,
//   hashed, flushed and renamed into the cache) beside a plain libcurl GET
//   that only counts the bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "plain_curl_get.hpp"
#include "vorlane_http_testing/test_certificates.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_modules/download/download.hpp"
#include "vorlane_modules/package/verify_package.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules/trust/ed25519.hpp"
#include "vorlane_modules_testing/package_writer.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

namespace {

namespace keys = vorlane_modules_testing;
using vorlane_bench::percentile;
using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_modules::trust::TrustStore;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFiles = 50;
constexpr std::size_t kFileBytes = 1000 * 1000;

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Bytes that deflate cannot shrink, as built code and media mostly are, so
// the package is as large as its payload.
std::string noise(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  for (auto& byte : bytes) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    byte = static_cast<char>(seed >> 56);
  }
  return bytes;
}

constexpr const char* kManifest =
    R"({"manifest_version":1,"module_id":"ru.brindlow.reader","version":"1.4.0","kind":"ui",)"
    R"("target":"any","requires":{"host_api":"^1.0","ui_sdk":"^1"},)"
    R"("entrypoint":"payload/file-0.bin","files":[],)"
    R"("provenance":{"git_sha":"abc","lockfiles":{},"toolchains":{},"sdk":"1.0.0"}})";

// A 50 MB package signed by the test release key, and a store that trusts it.
struct Package {
  std::filesystem::path path;
  TrustStore trust;
  CoreCapabilities capabilities;
};

std::filesystem::path bench_folder() {
  auto folder = std::filesystem::temp_directory_path() / "vorlane-module-package-bench";
  std::filesystem::create_directories(folder);
  return folder;
}

Package make_package() {
  keys::PackageSpec spec{
      *vorlane_model::json::from_text<vorlane_module_contracts::manifest::ModuleManifestV1>(
          kManifest),
      {}};
  for (std::size_t index = 0; index < kFiles; ++index) {
    spec.payload.push_back(
        {"payload/file-" + std::to_string(index) + ".bin", noise(kFileBytes, index + 1)});
  }
  const auto path = bench_folder() / "reader.vlmod";
  if (!keys::write_package(path, spec)) std::abort();
  auto trust = TrustStore::production(keys::root_key().public_key());
  vorlane_modules::trust::TrustDocument trusted;
  trusted.revision = 1;
  trusted.keys.emplace("release", keys::release_entry(keys::release_key()));
  const auto document = keys::sign_document(trusted);
  if (!trust || !trust->apply_document(document.bytes, document.signature)) std::abort();
  auto capabilities =
      CoreCapabilities::v1("1.0.0", vorlane_module_contracts::compatibility::kCoreTarget);
  if (!capabilities) std::abort();
  return {path, std::move(*trust), std::move(*capabilities)};
}

const Package& package() {
  static const Package made = make_package();
  return made;
}

// The floor under any verification: the package's bytes through SHA-256 once
// and one signature checked.
bool plain_verify(const Package& made, const std::string& manifest,
                  const std::vector<std::uint8_t>& signature) {
  auto digest = vorlane_model::fs::file_sha256(made.path);
  auto key = vorlane_modules::trust::public_key(keys::release_key().public_key());
  return digest && key &&
         vorlane_modules::trust::verify_strict(
             *key, std::span<const std::uint8_t, 64>(signature.data(), 64),
             vorlane_modules::trust::message(vorlane_modules::trust::kModuleTag, manifest));
}

void report(benchmark::State& state, const std::vector<double>& ours,
            const std::vector<double>& plain) {
  state.counters["p50_ms"] = percentile(ours, 50);
  state.counters["p95_ms"] = percentile(ours, 95);
  state.counters["plain_p50_ms"] = percentile(plain, 50);
  state.counters["plain_p95_ms"] = percentile(plain, 95);
  state.counters["ratio_p50"] = percentile(ours, 50) / percentile(plain, 50);
}

void BM_VerifyFiftyMegabytePackage(benchmark::State& state) {
  const auto& made = package();
  auto first = vorlane_modules::package::verify_package(made.path, made.trust, made.capabilities);
  if (!first) return state.SkipWithError(first.error().message.c_str());
  const auto signature =
      keys::release_key().sign(vorlane_modules::trust::kModuleTag, first->manifest_bytes);
  std::vector<double> ours;
  std::vector<double> plain;
  for (auto _ : state) {
    auto start = Clock::now();
    const bool verified = static_cast<bool>(
        vorlane_modules::package::verify_package(made.path, made.trust, made.capabilities));
    ours.push_back(since(start));
    start = Clock::now();
    const bool baseline = plain_verify(made, first->manifest_bytes, signature);
    plain.push_back(since(start));
    if (!verified || !baseline) return state.SkipWithError("verification failed");
  }
  report(state, ours, plain);
  state.SetBytesProcessed(
      static_cast<std::int64_t>(std::filesystem::file_size(made.path) * ours.size()));
}
BENCHMARK(BM_VerifyFiftyMegabytePackage)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DownloadFiftyMegabytePackage(benchmark::State& state) {
  const auto& made = package();
  auto verified =
      vorlane_modules::package::verify_package(made.path, made.trust, made.capabilities);
  auto certificates = vorlane_http::testing::make_test_certificates();
  if (!verified || !certificates) return state.SkipWithError("no package or certificates");
  auto server = vorlane_http::testing::TestServer::start_tls(*certificates);
  if (!server) return state.SkipWithError("no test server");
  vorlane_http::testing::ScriptedAnswer answer;
  answer.body = *keys::read_bytes(made.path);
  answer.piece_bytes = 256 * 1024;
  const auto size = answer.body.size();
  (*server)->answer("/reader.vlmod", std::move(answer));
  const std::string url = (*server)->url("/reader.vlmod");

  vorlane_module_contracts::manifest::CatalogEntry entry{verified->module_ref, verified->manifest,
                                                         size, url};
  const auto downloads = bench_folder() / "downloads";
  std::filesystem::create_directories(downloads);
  const vorlane_modules::download::DownloadContext context{downloads, {}, certificates->ca_pem};
  const vorlane_model::import::CancelToken cancel;
  const auto progress = [](std::uint64_t) -> vorlane_model::error::Result<void> { return {}; };

  std::vector<double> ours;
  std::vector<double> plain;
  for (auto _ : state) {
    // A cached package would be reused without a request.
    std::filesystem::remove_all(downloads);
    std::filesystem::create_directories(downloads);
    auto start = Clock::now();
    auto fetched = vorlane_modules::download::download(entry, context, cancel, progress);
    ours.push_back(since(start));
    start = Clock::now();
    const bool whole = vorlane_bench::plain_curl_get(url, certificates->ca_pem) == size;
    plain.push_back(since(start));
    if (!fetched || !whole) return state.SkipWithError("download incomplete");
  }
  report(state, ours, plain);
  state.SetBytesProcessed(static_cast<std::int64_t>(2 * size * ours.size()));
}
BENCHMARK(BM_DownloadFiftyMegabytePackage)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
