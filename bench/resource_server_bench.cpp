// The article-resource server over keep-alive: one 1 MB resource, and 1,000
// small ones in turn, each beside the same HTTP library serving the same
// bytes as plain static files in the same run. Reports p50 and p95 per
// request and the ratio of the medians.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "article_fixture.hpp"
#include "static_file_server.hpp"
#include "vorlane_desktop/resource_protocol/resource_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using vorlane_desktop::resource_protocol::ResourceServer;
using vorlane_host::library::LibraryService;
using vorlane_host::library::testing::FakeEngine;

// Members are destroyed in reverse order, so both servers go before the folder that holds their
// files. Keep `folder` first.
struct Setup {
  vorlane_testing::TestFolder folder;
  std::shared_ptr<FakeEngine> engine;
  std::unique_ptr<ResourceServer> server;
  std::vector<std::string> urls;         // the server's, by resource
  std::vector<std::string> static_urls;  // the static server's, same order
  std::unique_ptr<vorlane_bench::StaticFileServer> static_files;
  std::string host;

  // Puts the same bytes in two places: a package with one entry that refers to all the resources,
  // and a folder of plain files. Index i has to mean the same resource in `contents`, `urls` and
  // `static_urls`, since run() picks from all three with one index.
  explicit Setup(const std::vector<std::string>& contents) {
    engine = std::make_shared<FakeEngine>(folder / "packages");
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::string>> files;
    std::filesystem::create_directories(folder / "static");
    for (std::size_t i = 0; i < contents.size(); ++i) {
      keys.push_back("r" + std::to_string(i) + ".bin");
      files.emplace_back(keys.back(), contents[i]);
      std::ofstream(folder / "static" / keys.back(), std::ios::binary) << contents[i];
      static_urls.push_back("/" + keys.back());
    }
    const auto ids = vorlane_host::library::testing::build_package(*engine, folder / "src", "d1",
                                                                   "v1", {{"x", keys, {}}}, files);
    auto started = ResourceServer::start(LibraryService(engine));
    server = std::move(started->server);
    // The entry is opened through the library that start() returned, because the resource
    // addresses read from it must belong to this server.
    auto view = started->library.open_entry({"d1", "v1", ids[0]});
    for (const auto& resource : view->resources) {
      // The client wants a path, so the base is cut off except for its last character, the slash
      // that the path starts with.
      urls.push_back(resource.uri.substr(server->base().size() - 1));
    }
    host = server->base().substr(7, server->base().size() - 8);
    static_files = std::make_unique<vorlane_bench::StaticFileServer>(folder / "static");
  }
};

// Asks both servers for the same resource in turn within each iteration, so load on the machine
// affects both alike. One client per server lives through the whole loop, and with keep-alive the
// cost of connecting falls on the first request rather than on each.
void run(benchmark::State& state, const std::vector<std::string>& contents) {
  Setup setup(contents);
  const int port = std::stoi(setup.host.substr(setup.host.find(':') + 1));
  httplib::Client ours("127.0.0.1", port);
  httplib::Client plain("127.0.0.1", setup.static_files->port());
  ours.set_keep_alive(true);
  plain.set_keep_alive(true);
  std::vector<double> ours_ms;
  std::vector<double> plain_ms;
  std::size_t bytes = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::size_t i = next++ % contents.size();
    auto start = Clock::now();
    auto reply = ours.Get(setup.urls[i]);
    ours_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // The size check also catches resources in the wrong order when their lengths differ, as they
    // do in the set of 1,000. Leaving here skips the percentiles below, which need samples.
    if (!reply || reply->status != 200 || reply->body.size() != contents[i].size()) {
      state.SkipWithError("server answer wrong");
      return;
    }
    start = Clock::now();
    auto baseline = plain.Get(setup.static_urls[i]);
    plain_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!baseline || baseline->status != 200) {
      state.SkipWithError("static answer wrong");
      return;
    }
    bytes += contents[i].size();
  }
  std::sort(ours_ms.begin(), ours_ms.end());
  std::sort(plain_ms.begin(), plain_ms.end());
  state.counters["p50_ms"] = ours_ms[ours_ms.size() / 2];
  // The index stays below the sample count: 200 samples give 190, and 1,000 give 950.
  state.counters["p95_ms"] = ours_ms[ours_ms.size() * 95 / 100];
  state.counters["static_p50_ms"] = plain_ms[plain_ms.size() / 2];
  state.counters["static_p95_ms"] = plain_ms[plain_ms.size() * 95 / 100];
  state.counters["ratio_p50"] = ours_ms[ours_ms.size() / 2] / plain_ms[plain_ms.size() / 2];
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_OneMegabyteResource(benchmark::State& state) {
  run(state, {std::string(1024 * 1024, 'x')});
}
// Wall time is used because the client thread spends much of a request waiting for the server's
// threads, which its own CPU time would not show.
BENCHMARK(BM_OneMegabyteResource)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThousandSmallResources(benchmark::State& state) {
  std::vector<std::string> contents;
  // Lengths run from 2,000 to 2,999 bytes, each used once. The 1,000 iterations set below go
  // through the list exactly once.
  for (int i = 0; i < 1000; ++i) contents.push_back(std::string(2000 + i, 'a' + i % 26));
  run(state, contents);
}
BENCHMARK(BM_ThousandSmallResources)
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 500 kept-alive clients, idle after their first answer, hold the server
// over its 256 connections; each iteration a new client asks once, and one
// of the idle ones asks again (reconnecting if it was the one that made
// room). Reports p50 and p95 of the new client's request.
void BM_NewClientBesideIdleKeptAliveOnes(benchmark::State& state) {
  Setup setup({std::string(2000, 'k')});
  const int port = std::stoi(setup.host.substr(setup.host.find(':') + 1));
  // Declared after the setup, so these clients close their connections before the server is
  // destroyed. Holding them here is what keeps the connections open during the loop.
  std::vector<std::unique_ptr<httplib::Client>> idle;
  for (int i = 0; i < 500; ++i) {
    idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
    idle.back()->set_keep_alive(true);
    static_cast<void>(idle.back()->Get(setup.urls[0]));
  }
  std::vector<double> fresh_ms;
  std::size_t next = 0;
  for (auto _ : state) {
    // The client connects on its first request, so the time includes getting a connection accepted
    // while the server is full. It is destroyed at the end of the iteration, so new clients do not
    // pile up.
    httplib::Client fresh("127.0.0.1", port);
    const auto start = Clock::now();
    auto reply = fresh.Get(setup.urls[0]);
    fresh_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!reply || reply->status != 200) {
      state.SkipWithError("new client not answered");
      return;
    }
    // Left out of the samples. The 200 iterations reach the idle clients 0 to 199, which are the
    // ones that connected first.
    static_cast<void>(idle[next++ % idle.size()]->Get(setup.urls[0]));
  }
  std::sort(fresh_ms.begin(), fresh_ms.end());
  state.counters["p50_ms"] = fresh_ms[fresh_ms.size() / 2];
  state.counters["p95_ms"] = fresh_ms[fresh_ms.size() * 95 / 100];
  // The samples are sorted, so the last is the slowest; it shows a single long wait that p95 would
  // hide.
  state.counters["max_ms"] = fresh_ms.back();
}
BENCHMARK(BM_NewClientBesideIdleKeptAliveOnes)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
