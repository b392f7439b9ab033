// A link download through the staging (download_link over the HTTP client,
// the body written through the file-system seam and flushed with its
// folder) beside a plain libcurl GET of the same bytes from the same
// loopback TLS server written to a file and flushed, in the same run. Each
// opens a new connection. STAGING_BENCH_MIB sets the body's size (default
// 256), which the server holds in memory.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>

#include "plain_curl_get.hpp"
#include "staging_bench_support.hpp"
#include "vorlane_desktop/import_sources/link_download.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace {

namespace fs = std::filesystem;
namespace staging = vorlane_desktop::import_sources;
using vorlane_bench::staging::in_fresh_workspaces;
using vorlane_bench::staging::kRounds;
using vorlane_bench::staging::large_bytes;

struct FileSink {
  int fd = -1;
  std::size_t written = 0;
};

size_t write_to_file(char* data, size_t size, size_t items, void* sink_data) {
  auto* sink = static_cast<FileSink*>(sink_data);
  const std::size_t bytes = size * items;
  if (::write(sink->fd, data, bytes) != static_cast<ssize_t>(bytes)) return 0;
  sink->written += bytes;
  return bytes;
}

// The baseline: the body written as it comes, then flushed once.
std::size_t plain_download(const std::string& url, const std::string& ca_pem,
                           const fs::path& target) {
  FileSink sink{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)};
  const bool whole = vorlane_bench::plain_curl_get_into(url, ca_pem, write_to_file, &sink);
  const bool flushed = ::fsync(sink.fd) == 0;
  ::close(sink.fd);
  return whole && flushed ? sink.written : 0;
}

void BM_LoopbackLinkDownload(benchmark::State& state) {
  vorlane_bench::staging::label_large_size(state);
  auto certificates = vorlane_http::testing::make_test_certificates();
  if (!certificates) return state.SkipWithError("no test certificates");
  auto server = vorlane_http::testing::TestServer::start_tls(*certificates);
  if (!server) return state.SkipWithError("no test server");
  (*server)->answer("/dictionary.zip",
                    {.body = std::string(large_bytes(), 'v'), .piece_bytes = 256 * 1024});
  const std::string url = (*server)->url("/dictionary.zip");
  const auto link = vorlane_model::url::parse(url);
  staging::DownloadOptions options;
  options.test_ca_pem = certificates->ca_pem;
  const std::atomic<bool> closed{false};
  const vorlane_model::import::CancelToken stop;
  in_fresh_workspaces(
      state,
      [&](const fs::path& workspace) {
        auto saved = staging::download_link(*link, workspace, {}, closed, stop, options);
        if (!saved || fs::file_size(*saved) != large_bytes())
          state.SkipWithError("staged download incomplete");
      },
      [&](const fs::path& workspace) {
        if (plain_download(url, certificates->ca_pem, workspace / "plain.zip") != large_bytes())
          state.SkipWithError("plain download incomplete");
      });
}
BENCHMARK(BM_LoopbackLinkDownload)
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
