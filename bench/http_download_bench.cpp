// A 50 MB download over loopback TLS through the HTTP client (multi
// interface, paused body, chunks pulled by the caller) beside a plain libcurl
// easy GET of the same bytes from the same server in the same run. Both open
// a new connection per download. Reports p50 and p95 per download and the
// ratio of the medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "plain_curl_get.hpp"
#include "side_by_side.hpp"
#include "vorlane_http/client.hpp"
#include "vorlane_http_testing/test_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBytes = 50 * 1000 * 1000;

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t ours(const vorlane_http::Client& client, const vorlane_http::Request& request) {
  auto response = client.get(request, {});
  if (!response || response->status() != 200) return 0;
  std::size_t received = 0;
  for (;;) {
    auto chunk = response->read();
    if (!chunk) return 0;
    if (chunk->empty()) return received;
    received += chunk->size();
  }
}

void BM_FiftyMegabyteDownload(benchmark::State& state) {
  auto certificates = vorlane_http::testing::make_test_certificates();
  if (!certificates) return state.SkipWithError("no test certificates");
  auto server = vorlane_http::testing::TestServer::start_tls(*certificates);
  if (!server) return state.SkipWithError("no test server");
  vorlane_http::testing::ScriptedAnswer answer;
  answer.body = std::string(kBytes, 'v');
  answer.piece_bytes = 256 * 1024;
  (*server)->answer("/big", std::move(answer));
  auto client = vorlane_http::Client::create({.test_ca_pem = certificates->ca_pem});
  if (!client) return state.SkipWithError("no client");
  const std::string url = (*server)->url("/big");
  const vorlane_http::Request request{*vorlane_model::url::parse(url), {}};

  std::vector<double> ours_ms;
  std::vector<double> plain_ms;
  for (auto _ : state) {
    auto start = Clock::now();
    const bool ours_whole = ours(*client, request) == kBytes;
    ours_ms.push_back(since(start));
    start = Clock::now();
    const bool plain_whole = vorlane_bench::plain_curl_get(url, certificates->ca_pem) == kBytes;
    plain_ms.push_back(since(start));
    if (!ours_whole || !plain_whole) return state.SkipWithError("download incomplete");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(2 * kBytes * ours_ms.size()));
  vorlane_bench::report_versus(state, std::move(ours_ms), std::move(plain_ms), "plain_");
}
BENCHMARK(BM_FiftyMegabyteDownload)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
