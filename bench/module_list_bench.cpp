// The module manager's list: the managed page built from 4,096 catalog
// entries, 250 stored versions and 20 active modules that each have an
// update (one resolver run per module), beside the registry snapshot and
// the stored catalog read alone. And an identity plan of those 20 modules
// from its review to ready, beside the installed-copy verification of its
// versions that the installation repeats.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "module_operations/operations_fixture.hpp"
#include "side_by_side.hpp"

namespace {

namespace ops = vorlane_desktop::module_operations;
using ops::testing::CatalogEntry;

constexpr int kActive = 20;
constexpr int kStored = 250;
constexpr int kCatalog = 4096;

// The service over a filled module root; the fixture's engine and UI host.
class ListRig : public ops::testing::OperationsTest {
 public:
  ListRig() {
    SetUp();
    std::vector<ops::testing::ModuleRef> active;
    std::vector<CatalogEntry> offered;
    for (int i = 0; i < kActive; ++i) {
      auto ref = modules_.install(ops::testing::module("ru.bench.m" + std::to_string(100 + i)));
      if (!ref) std::abort();
      active.push_back(*ref);
    }
    if (!modules_.activate(active)) std::abort();
    for (int i = kActive; i < kStored; ++i) {
      const auto base = stored_entry(active[i % kActive]);
      if (!manager().db()->save_cached(offer(base, "0.1." + std::to_string(i)), "release"))
        std::abort();
    }
    for (const auto& ref : active) offered.push_back(offer(stored_entry(ref), "1.1.0"));
    for (int i = static_cast<int>(offered.size()); i < kCatalog; ++i) {
      auto entry = offer(stored_entry(active[0]), "2.0.0");
      entry.module_ref.id = entry.manifest.module_id =
          ops::testing::id_of("ru.bench.c" + std::to_string(i));
      offered.push_back(std::move(entry));
    }
    store_catalog(1, offered);
  }
  ~ListRig() override { TearDown(); }
  void TestBody() override {}

  ops::ModuleOperations& service() { return *ops_; }
  using OperationsTest::manager;
  using OperationsTest::same_set;
};

void BM_ManagedListPage(benchmark::State& state) {
  ListRig rig;
  ops::ModulePageRequest request;
  request.include = ops::ModuleListKind::managed;
  vorlane_bench::versus(
      state,
      [&] {
        auto page = rig.service().list(request);
        if (!page || page->items.size() != kActive || !page->updates_available) std::abort();
      },
      [&] {
        auto snapshot = rig.manager().snapshot();
        auto catalog = rig.manager().catalog();
        if (!snapshot || !catalog || catalog->entries.size() != kCatalog) std::abort();
      },
      "reads_");
}
BENCHMARK(BM_ManagedListPage)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void run_identity_plan(ListRig& rig) {
  auto review = rig.service().review(rig.same_set());
  if (!review) std::abort();
  auto id = rig.service().start(review->token, false);
  if (!id) std::abort();
  while (rig.service().busy()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  auto status = rig.service().operation(*id);
  if (!status || !status->receipt) std::abort();
}

void verify_active(ListRig& rig) {
  const auto& manager = rig.manager();
  auto snapshot = manager.snapshot();
  if (!snapshot) std::abort();
  const auto trust = manager.trusted()->clone();
  for (const auto& [id, ref] : snapshot->active) {
    if (!manager.store().verify_installed(ref, trust, manager.capabilities())) std::abort();
  }
}

void BM_IdentityPlanToReady(benchmark::State& state) {
  ListRig rig;
  vorlane_bench::versus(
      state, [&] { run_identity_plan(rig); }, [&] { verify_active(rig); }, "verify_");
}
BENCHMARK(BM_IdentityPlanToReady)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
