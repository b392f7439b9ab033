// The DSL export of the 100,000-article synthetic package with its 1,000
// resources, beside a plain walk of the same package in the same run: every
// page of articles read, every resource read and deflated into an archive.
// The export adds the package's verification, the conversion of each
// article's HTML and the writing of the dictionary file; the goal is to stay
// within 1.5 times the walk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "side_by_side.hpp"
#include "synthetic_dictionary.hpp"
#include "vorlane_desktop/dsl_export/dsl_writer.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/package/package_metadata.hpp"
#include "vorlane_modules/zip/zip_writer.hpp"
#include "vorlane_storage/package/package_builder.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace {

namespace stdfs = std::filesystem;
using vorlane_storage::package::PackageReader;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "export_bench: %s failed\n", what);
  std::abort();
}

class Workspace {
 public:
  Workspace() {
    root_ = stdfs::temp_directory_path() / ("vorlane-export-bench-" + std::to_string(::getpid()));
    stdfs::remove_all(root_);
    vorlane_bench::write_resources(root_ / "sources");
    build();
  }
  ~Workspace() { stdfs::remove_all(root_); }
  [[nodiscard]] stdfs::path package() const { return root_ / "package"; }
  [[nodiscard]] stdfs::path output() const { return root_ / "out"; }

 private:
  void build() {
    auto metadata = vorlane_model::package::PackageMetadata::make("bench", "v1");
    metadata.metadata.title = "Synthetic";
    auto builder = vorlane_storage::package::PackageBuilder::create(package(), metadata);
    require(builder.has_value(), "create");
    for (int i = 0; i < vorlane_bench::kArticles; ++i) {
      require(builder->push(vorlane_bench::article(i)).has_value(), "push");
    }
    for (int i = 0; i < vorlane_bench::kResources; ++i) {
      const std::string key = "img/r" + std::to_string(i) + ".png";
      require(builder->resource({key, root_ / "sources" / std::to_string(i)}).has_value(),
              "resource");
    }
    require(std::move(*builder).finish().has_value(), "finish");
  }
  stdfs::path root_;
};

Workspace& workspace() {
  static Workspace instance;
  return instance;
}

void fresh_output() {
  stdfs::remove_all(workspace().output());
  stdfs::create_directories(workspace().output());
}

void dsl_export() {
  fresh_output();
  auto reader = PackageReader::open(workspace().package());
  require(reader.has_value(), "open");
  const auto written =
      vorlane_desktop::dsl_export::write(*reader, workspace().output(), {}, [](std::uint32_t) {});
  require(written.has_value(), "write");
}

void deflate_resources(PackageReader& reader) {
  auto file = vorlane_model::fs::create_new(workspace().output() / "walk.zip");
  require(file.has_value(), "archive");
  vorlane_modules::zip::ZipWriter writer(std::move(*file));
  auto rows = reader.resources();
  require(rows.has_value(), "resources");
  std::array<std::byte, 65536> buffer{};
  for (const auto& row : *rows) {
    require(writer.begin({row.key}).has_value(), "begin");
    auto in = vorlane_model::fs::open_read(*reader.resource_path(row.resource_id));
    require(in.has_value(), "resource file");
    while (true) {
      auto got = vorlane_model::fs::read_some(in->get(), buffer);
      require(got.has_value(), "read");
      if (*got == 0) break;
      require(writer.chunk(std::span<const std::byte>(buffer.data(), *got)).has_value(), "chunk");
    }
    require(writer.finish().has_value(), "finish entry");
  }
  require(writer.close().has_value(), "close");
}

void plain_walk() {
  fresh_output();
  auto reader = PackageReader::open(workspace().package());
  require(reader.has_value(), "open");
  std::optional<std::int64_t> after;
  while (true) {
    auto page = reader->entries_page(32, after);
    require(page.has_value(), "page");
    if (page->empty()) break;
    benchmark::DoNotOptimize(page->back().entry.html.data());
    after = page->back().source_order;
  }
  deflate_resources(*reader);
}

void BM_DslExport(benchmark::State& state) {
  workspace();
  vorlane_bench::versus(state, dsl_export, plain_walk, "walk_");
  state.SetItemsProcessed(state.iterations() * vorlane_bench::kArticles);
}
BENCHMARK(BM_DslExport)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
