// The module asset server over keep-alive: one 1 MB asset, and 1,000 small
// ones in turn, each checked against its size and SHA-256 before it is
// sent, beside the same HTTP library serving the same files as plain static
// files in the same run. Reports p50 and p95 per request and the ratio of
// the medians.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "module_asset_fixture.hpp"
#include "side_by_side.hpp"
#include "static_file_server.hpp"
#include "vorlane_desktop/module_assets/module_asset_server.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace {

using vorlane_desktop::module_assets::ModuleAssetServer;
namespace testing = vorlane_desktop::module_assets::testing;

struct Setup {
  vorlane_testing::TestFolder folder;
  std::unique_ptr<ModuleAssetServer> server;
  std::string base;  // "/<session>/"
  std::unique_ptr<vorlane_bench::StaticFileServer> static_files;

  explicit Setup(const std::vector<testing::AssetFile>& files) {
    const auto root = folder.path() / "module";
    testing::write_files(root, files);
    server = std::move(*ModuleAssetServer::start());
    const auto manifest = testing::manifest_for(files);
    auto registered =
        server->register_installed(testing::lease_for(manifest, root), manifest, testing::kOrigin);
    base = "/" + registered->session_id + "/";
    static_files = std::make_unique<vorlane_bench::StaticFileServer>(root);
  }
};

// The panel script is never served; the assets are the files after it.
void run(benchmark::State& state, const std::vector<testing::AssetFile>& files) {
  Setup setup(files);
  httplib::Client ours("127.0.0.1", std::stoi(setup.server->host().substr(10)));
  httplib::Client plain("127.0.0.1", setup.static_files->port());
  ours.set_keep_alive(true);
  plain.set_keep_alive(true);
  std::size_t next = 0;
  std::size_t bytes = 0;
  bool wrong = false;
  const auto asset = [&]() -> const testing::AssetFile& {
    return files[1 + next % (files.size() - 1)];
  };
  vorlane_bench::versus(
      state,
      [&] {
        const auto& file = asset();
        auto reply = ours.Get(setup.base + file.path);
        wrong = wrong || !reply || reply->status != 200 || reply->body != file.content;
        bytes += file.content.size();
      },
      [&] {
        auto reply = plain.Get("/" + asset().path);
        wrong = wrong || !reply || reply->status != 200;
        ++next;
      },
      "static_");
  if (wrong) state.SkipWithError("an answer was wrong");
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

std::vector<testing::AssetFile> with_script(std::vector<testing::AssetFile> assets) {
  assets.insert(assets.begin(), {"payload/panel.js", "(()=>{})();"});
  return assets;
}

void BM_OneMegabyteAsset(benchmark::State& state) {
  run(state, with_script({{"payload/big.bin", std::string(1024 * 1024, 'x')}}));
}
BENCHMARK(BM_OneMegabyteAsset)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThousandSmallAssets(benchmark::State& state) {
  std::vector<testing::AssetFile> assets;
  for (int i = 0; i < 1000; ++i) {
    assets.push_back({"payload/a" + std::to_string(i) + ".png",
                      std::string(2000 + i, static_cast<char>('a' + i % 26))});
  }
  run(state, with_script(std::move(assets)));
}
BENCHMARK(BM_ThousandSmallAssets)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
