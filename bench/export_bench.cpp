// The DSL export of the 100,000-article synthetic package with its 1,000
// resources, beside a plain walk of the same package in the same run: every
// page of articles read, every resource read and deflated into an archive.
// The export adds the package's verification, the conversion of each
// article's HTML and the writing of the dictionary file; the goal is to stay
// within 1.5 times the walk.
//
// Beside it, the MDX/MDD export through the runner's module binding: the
// scripted test worker, installed as the export module, writes the pair of
// the same articles and resources, and the run verifies it; the baseline
// reads that pair alone with quillet, every article and every resource once.
// The test worker does not read the package, so the difference is the
// worker's start, its writing and the verification's checks around the
// reading.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "quillet/core/iter.hpp"
#include "quillet/mdd/mdd_file.hpp"
#include "quillet/mdx/mdx_file.hpp"
#include "side_by_side.hpp"
#include "synthetic_dictionary.hpp"
#include "vorlane_desktop/dsl_export/dsl_writer.hpp"
#include "vorlane_desktop/export_jobs/module_exporter_binder.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/package/package_metadata.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"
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

// The scenario of the test worker: the synthetic articles, and resources of
// printable bytes (the scenario is JSON text) with the style sheet the
// verification asks for.
vorlane_model::json::Value exporter_scenario() {
  vorlane_model::json::Value articles = vorlane_model::json::Value::array();
  for (int i = 0; i < vorlane_bench::kArticles; ++i) {
    const auto entry = vorlane_bench::article(i);
    articles.push_back({entry.display_headword, entry.html});
  }
  auto resources = vorlane_model::json::Value::array(
      {vorlane_model::json::Value::array({"\\converter.css", "body{}"})});
  std::mt19937_64 random(42);
  std::string bytes(vorlane_bench::kResourceBytes, ' ');
  for (int i = 0; i < vorlane_bench::kResources; ++i) {
    for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
    resources.push_back({"\\img\\r" + std::to_string(i) + ".png", bytes});
  }
  return {{"name", "export"}, {"articles", articles}, {"resources", resources}};
}

// The test worker installed as the export module, and bound once for every
// run.
class ModuleExport {
 public:
  ModuleExport() {
    vorlane_module_runtime_testing::WorkerPackage package;
    package.module_id = "org.vorlane.testexporter";
    package.scenario = exporter_scenario();
    package.provides = {"export.mdict"};
    package.export_contract = 1;
    auto installed = modules_.install(package);
    require(installed.has_value() && modules_.activate({*installed}).has_value(), "install");
    auto exporter =
        vorlane_desktop::export_jobs::module_exporter_binder(modules_.manager())(std::nullopt);
    require(exporter.has_value(), "bind");
    exporter_ = std::move(*exporter);
  }
  ~ModuleExport() { exporter_.reset(); }
  [[nodiscard]] stdfs::path pair() const { return modules_.folder() / "pair"; }

  void run() const {
    stdfs::remove_all(pair());
    stdfs::create_directories(pair());
    using vorlane_module_contracts::wire::NativePathV1;
    const vorlane_module_contracts::export_::ExportGrantV1 grant{
        *NativePathV1::from_path(modules_.folder() / "package"), "bench", "v1",
        std::string(64, 'c'), *NativePathV1::from_path(pair())};
    require(exporter_->run(grant, {}, false, [](std::uint32_t) {}).has_value(), "module export");
  }

 private:
  vorlane_module_runtime_testing::WorkerModuleRoot modules_;
  std::unique_ptr<vorlane_desktop::export_jobs::ModuleExporter> exporter_;
};

ModuleExport& module_export() {
  static ModuleExport instance;
  return instance;
}

class DiscardingSink final : public quillet::core::records::ByteSink {
 public:
  vorlane_model::error::Result<void> write_all(std::span<const std::uint8_t> bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return {};
  }
};

void read_pair() {
  quillet::types::OpenOptions options;
  options.verify_checksums = true;
  auto opened = quillet::core::MdictFile::open((module_export().pair() / "dictionary.mdx").string(),
                                               quillet::types::FileKind::Mdx, options);
  require(opened.has_value(), "open mdx");
  const quillet::mdx::MdxFile mdx(std::move(*opened));
  auto entries = mdx.entries();
  while (auto entry = entries.next()) require(entry->has_value(), "entry");
  auto mdd = quillet::mdd::MddFile::open_with_options(
      (module_export().pair() / "dictionary.mdd").string(), options);
  require(mdd.has_value(), "open mdd");
  quillet::core::iter::KeyIter keys(mdd->file());
  DiscardingSink sink;
  while (auto key = keys.next()) {
    require(key->has_value(), "key");
    auto span = mdd->span_at((**key).ordinal);
    require(span.has_value() && span->has_value(), "span");
    require((**span).copy_to(sink).has_value(), "resource");
  }
}

void BM_MdxModuleExport(benchmark::State& state) {
  module_export().run();
  vorlane_bench::versus(
      state, [] { module_export().run(); }, read_pair, "read_");
  state.SetItemsProcessed(state.iterations() * vorlane_bench::kArticles);
}
BENCHMARK(BM_MdxModuleExport)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
