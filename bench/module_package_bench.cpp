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

#include "module_package_fixture.hpp"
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

using namespace vorlane_bench::module_package;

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
