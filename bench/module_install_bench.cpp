// Installing the 50 MB module package and leasing the installed version,
// each beside a plain baseline on the same bytes in the same run:
// - ModuleManager::apply_update of a plan that activates the cached package
//   (admission: the package verified again; staging: verified, extracted,
//   every file flushed; a probe that answers at once; the move into
//   versions/ and the commit) beside plain extraction of its entries with a
//   flush of each file and folder;
// - ModuleManager::acquire (every installed file hashed again) beside
//   SHA-256 of the version's files.
#include <fcntl.h>

#include <memory>

#include "module_package_fixture.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/package/verify_package.hpp"
#include "vorlane_modules/zip/zip_reader.hpp"

namespace {

using namespace vorlane_bench::module_package;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ProbeResult;
using vorlane_modules::installer::ModuleManager;
namespace fs = vorlane_model::fs;
namespace stdfs = std::filesystem;

// Confirms every version at once, so that the case times the installation.
class AcceptingProbe final : public vorlane_modules::installer::ModuleProbe {
 public:
  vorlane_model::error::Result<ProbeResult> probe(
      std::shared_ptr<const vorlane_modules::package::StagedModule> module, const CoreCapabilities&,
      const vorlane_model::import::CancelToken&) override {
    return ProbeResult{module->module_ref, module->manifest.provides};
  }
};

CatalogEntry entry_of(const Package& made) {
  auto verified =
      vorlane_modules::package::verify_package(made.path, made.trust, made.capabilities);
  if (!verified) std::abort();
  return {verified->module_ref, verified->manifest, stdfs::file_size(made.path),
          "https://modules.example/reader.vlmod"};
}

// A new module root whose cache holds the package, opened.
std::shared_ptr<ModuleManager> fresh_root(const stdfs::path& root, const Package& made,
                                          const CatalogEntry& entry) {
  stdfs::remove_all(root);
  stdfs::create_directories(root / "downloads");
  stdfs::copy_file(made.path, root / "downloads" / (entry.module_ref.archive_sha256 + ".vlmod"));
  auto manager = ModuleManager::open(root, made.trust.clone(), made.capabilities);
  if (!manager) std::abort();
  return std::move(*manager);
}

vorlane_module_contracts::manifest::UpdatePlan plan_for(const ModuleManager& manager,
                                                        const CatalogEntry& entry) {
  auto snapshot = manager.snapshot();
  if (!snapshot) std::abort();
  vorlane_module_contracts::manifest::UpdatePlan plan;
  plan.base_revision = snapshot->revision;
  plan.previous = snapshot->active;
  plan.next.insert_or_assign(entry.module_ref.id, entry.module_ref);
  plan.downloads = {entry};
  plan.download_bytes = entry.archive_bytes;
  return plan;
}

bool extract_entry(const vorlane_modules::zip::ZipReader& reader, std::size_t index,
                   const stdfs::path& folder) {
  auto content = reader.open_entry(index);
  const stdfs::path target = folder / reader.entries()[index].name;
  if (!content || !fs::create_folders(target.parent_path())) return false;
  auto out = fs::file_system().open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (!out) return false;
  std::vector<std::byte> buffer(65536);
  for (;;) {
    auto got = content->read(buffer);
    if (!got) return false;
    if (*got == 0) break;
    if (!fs::write_all(out->get(), {reinterpret_cast<const char*>(buffer.data()), *got})) {
      return false;
    }
  }
  return static_cast<bool>(fs::full_flush(out->get()));
}

// The floor under any installation: every entry inflated into a file that
// is flushed, and the folders flushed.
bool plain_extract(const stdfs::path& package, const stdfs::path& folder) {
  auto file = fs::file_system().open(package, O_RDONLY | O_CLOEXEC, 0);
  if (!file) return false;
  auto reader = vorlane_modules::zip::ZipReader::open(std::move(*file));
  if (!reader) return false;
  for (std::size_t index = 0; index < reader->entries().size(); ++index) {
    if (!extract_entry(*reader, index, folder)) return false;
  }
  return fs::sync_directory(folder / "payload") && fs::sync_directory(folder);
}

void BM_InstallFiftyMegabytePackage(benchmark::State& state) {
  const auto& made = package();
  const CatalogEntry entry = entry_of(made);
  const stdfs::path root = bench_folder() / "install-root";
  const stdfs::path plain_folder = bench_folder() / "plain-extract";
  const auto probe = std::make_shared<AcceptingProbe>();
  std::vector<double> ours;
  std::vector<double> plain;
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = fresh_root(root, made, entry);
    const auto plan = plan_for(*manager, entry);
    stdfs::remove_all(plain_folder);
    state.ResumeTiming();
    auto start = Clock::now();
    auto installed = manager->apply_update(plan, probe, vorlane_model::import::CancelToken());
    ours.push_back(since(start));
    start = Clock::now();
    const bool extracted = plain_extract(made.path, plain_folder);
    plain.push_back(since(start));
    if (!installed) return state.SkipWithError(installed.error().message.c_str());
    if (!extracted) return state.SkipWithError("plain extraction failed");
  }
  report(state, ours, plain);
}
BENCHMARK(BM_InstallFiftyMegabytePackage)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor under a lease: each installed file's bytes through SHA-256.
bool plain_hash(const stdfs::path& version, const CatalogEntry& entry) {
  for (const auto& file : entry.manifest.files) {
    if (!fs::file_sha256(version / file.path)) return false;
  }
  return true;
}

void BM_AcquireInstalledPackage(benchmark::State& state) {
  const auto& made = package();
  const CatalogEntry entry = entry_of(made);
  auto manager = fresh_root(bench_folder() / "acquire-root", made, entry);
  auto installed =
      manager->apply_update(plan_for(*manager, entry), std::make_shared<AcceptingProbe>(),
                            vorlane_model::import::CancelToken());
  if (!installed) return state.SkipWithError(installed.error().message.c_str());
  auto version = manager->store().version(entry.module_ref);
  if (!version) return state.SkipWithError("no version folder");
  std::vector<double> ours;
  std::vector<double> plain;
  for (auto _ : state) {
    auto start = Clock::now();
    const bool leased = static_cast<bool>(manager->acquire(entry.module_ref));
    ours.push_back(since(start));
    start = Clock::now();
    const bool hashed = plain_hash(*version, entry);
    plain.push_back(since(start));
    if (!leased || !hashed) return state.SkipWithError("acquire failed");
  }
  report(state, ours, plain);
}
BENCHMARK(BM_AcquireInstalledPackage)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
