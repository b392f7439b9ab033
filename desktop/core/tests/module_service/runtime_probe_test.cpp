/*
 * Probes staged modules through a RuntimeModuleProbe on a live UI host and checks the outcome and
 * the sessions left behind. For a panel, the probe opens a session whose grant waits in the host's
 * queue; FakePage plays the page that picks it up and answers ready or closes it. A worker takes
 * another route and leaves that queue empty. Panel probes without a FakePage get no answer, which
 * is how timeout and cancellation are reached.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui_host_fixture.hpp"
#include "vorlane_desktop/module_service/probe_session.hpp"
#include "vorlane_desktop/module_service/runtime_module_probe.hpp"
#include "vorlane_modules/installer/probe_time_limit.hpp"

namespace vorlane_desktop::module_service::testing {
namespace {

using namespace std::chrono_literals;
using Answer = FakePage::Answer;

class RuntimeProbeTest : public UiHostTest {
 protected:
  void SetUp() override { open(); }

  vorlane_model::error::Result<vorlane_module_contracts::manifest::ProbeResult> probe(
      const StagedPointer& module, const vorlane_model::import::CancelToken& cancel = {}) {
    RuntimeModuleProbe runtime(host_);
    return runtime.probe(module, modules_.manager()->capabilities(), cancel);
  }
  void expect_gone(const std::string& session) {
    auto found = host_->session(session);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().code, "module_session_closed");
  }
};

TEST_F(RuntimeProbeTest, AReadyPanelPassesWithTheStagedReferenceAndItsCapabilities) {
  auto module = staged(ui_package("org.example.panel", {"panel.reader", "panel.extra"}));
  ASSERT_TRUE(module);
  // Must exist before probe is called, as probe waits for the panel's answer.
  FakePage page(*host_, Answer::ready);
  auto result = probe(module);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->module_ref, module->module_ref);
  EXPECT_EQ(result->capabilities, (std::vector<std::string>{"panel.reader", "panel.extra"}));
  const auto seen = page.seen();
  ASSERT_EQ(seen.size(), 1u) << "one hidden mount";
  EXPECT_TRUE(seen[0].read_only);
  EXPECT_TRUE(seen[0].state.is_null());
  EXPECT_EQ(seen[0].module_ref, module->module_ref);
  // The session the page saw is already closed when probe returns, so a successful probe leaves
  // none behind.
  expect_gone(seen[0].session);
}

TEST_F(RuntimeProbeTest, ASilentPanelTimesOutAndItsGrantIsNeverHandedOut) {
  // Shortens the wait to 300 ms while limit lives, so it is a named object that spans the probe.
  const vorlane_modules::installer::ScopedProbeTimeLimit limit(300ms);
  auto module = staged(ui_package("org.example.panel"));
  ASSERT_TRUE(module);
  auto result = probe(module);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "module_ui_probe_timeout");
  EXPECT_EQ(result.error().message, "Не удалось выполнить операцию UI-модуля");
  EXPECT_TRUE(host_->probe_requests().empty()) << "the timed-out session's grant is dropped";
}

TEST_F(RuntimeProbeTest, APanelClosedBeforeItIsReadyFailsTheProbe) {
  auto module = staged(ui_package("org.example.panel"));
  ASSERT_TRUE(module);
  FakePage page(*host_, Answer::close);
  auto result = probe(module);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "module_session_closed");
  EXPECT_EQ(result.error().message, "UI-сессия закрыта");
  EXPECT_EQ(page.seen().size(), 1u);
}

TEST_F(RuntimeProbeTest, TheInstallationGivingUpEndsTheWaitAtOnce) {
  auto module = staged(ui_package("org.example.panel"));
  ASSERT_TRUE(module);
  const vorlane_model::import::CancelToken cancel;
  // Cancelled before the probe starts: with no page to answer, an ignored token would show up as a
  // timeout instead.
  cancel.cancel();
  auto result = probe(module, cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "cancelled");
  EXPECT_TRUE(host_->probe_requests().empty());
}

TEST_F(RuntimeProbeTest, AWorkerIsRunByTheWorkerRuntimeAndNeverMounted) {
  WorkerPackage worker;
  worker.module_id = "org.example.worker";
  auto module = staged(worker);
  ASSERT_TRUE(module);
  auto result = probe(module);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "worker_canary_missing") << "the worker probe's own check";
  EXPECT_TRUE(host_->probe_requests().empty());
}

TEST_F(RuntimeProbeTest, TenQueuedProbesGoOutAsEightAndTwo) {
  auto module = staged(ui_package("org.example.panel"));
  ASSERT_TRUE(module);
  // Holding the probes keeps their sessions open and their grants queued; destroying a
  // ProbeSession closes its session, as the end of the test shows.
  std::vector<std::unique_ptr<ProbeSession>> probes;
  for (int i = 0; i < 10; ++i) {
    auto opened = ProbeSession::open(host_, module);
    ASSERT_TRUE(opened) << opened.error();
    probes.push_back(std::move(*opened));
  }
  const auto first = host_->probe_requests();
  const auto second = host_->probe_requests();
  ASSERT_EQ(first.size(), 8u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_TRUE(host_->probe_requests().empty()) << "each grant is handed out once";
  // Maps the running index onto the two batches: 7 is first[7], 8 is second[0] and 9 is second[1].
  // The sizes asserted above keep these in range.
  for (std::size_t i = 0; i < 10; ++i) {
    const auto& grant = i < 8 ? first[i] : second[i - 8];
    EXPECT_EQ(grant.session, probes[i]->grant().session) << "in queue order";
  }
  // Copied before the clear, which destroys the object that holds the grant.
  const std::string last = probes.back()->grant().session;
  probes.clear();
  expect_gone(last);
}

}  // namespace
}  // namespace vorlane_desktop::module_service::testing
