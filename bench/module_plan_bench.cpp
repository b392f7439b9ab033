// An identity plan of 20 active modules through the module operations
// service, from its review to ready (the installation re-verifies every
// version of the next set and commits a new revision), beside the
// installed-copy verification of those versions alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "module_operations/operations_fixture.hpp"
#include "side_by_side.hpp"

namespace {

namespace ops = vorlane_desktop::module_operations;

constexpr int kActive = 20;

// The service over a module root with 20 installed, active modules; the
// tests' engine and UI host.
class PlanRig : public ops::testing::OperationsTest {
 public:
  PlanRig() {
    SetUp();
    std::vector<ops::testing::ModuleRef> active;
    for (int i = 0; i < kActive; ++i) {
      auto ref = modules_.install(ops::testing::module("ru.bench.m" + std::to_string(100 + i)));
      if (!ref) std::abort();
      active.push_back(*ref);
    }
    if (!modules_.activate(active)) std::abort();
  }
  ~PlanRig() override { TearDown(); }
  void TestBody() override {}

  ops::ModuleOperations& service() { return *ops_; }
  using OperationsTest::manager;
  using OperationsTest::same_set;
};

void run_identity_plan(PlanRig& rig) {
  auto review = rig.service().review(rig.same_set());
  if (!review) std::abort();
  auto id = rig.service().start(review->token, false);
  if (!id) std::abort();
  while (rig.service().busy()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  auto status = rig.service().operation(*id);
  if (!status || !status->receipt) std::abort();
}

void verify_active(PlanRig& rig) {
  const auto& manager = rig.manager();
  auto snapshot = manager.snapshot();
  if (!snapshot || snapshot->active.size() != kActive) std::abort();
  const auto trust = manager.trusted()->clone();
  for (const auto& [id, ref] : snapshot->active) {
    if (!manager.store().verify_installed(ref, trust, manager.capabilities())) std::abort();
  }
}

void BM_IdentityPlanToReady(benchmark::State& state) {
  PlanRig rig;
  vorlane_bench::versus(
      state, [&] { run_identity_plan(rig); }, [&] { verify_active(rig); }, "verify_");
}
BENCHMARK(BM_IdentityPlanToReady)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
