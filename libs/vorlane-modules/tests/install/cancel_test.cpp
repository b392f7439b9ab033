// Cancellation of an installation at each of its checks: a cancel is
// noticed only there (a probe runs to its end first), the operation is
// recorded as cancelled and the active set stays as it was.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "install_fixture.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_modules::install::testing {
namespace {

constexpr const char* kCancelled = "Операция отменена";

class CancelTest : public ManagerTest {
 protected:
  void SetUp() override { open(); }

  // A probe that confirms and then cancels `cancel` when it probes `when`.
  std::shared_ptr<ScriptedProbe> cancelling_at(const WrittenPackage& when) {
    return std::make_shared<ScriptedProbe>(
        [this, ref = when.entry.module_ref](const StagedPtr& m,
                                            const CancelToken&) -> Result<ProbeResult> {
          if (m->module_ref == ref) cancel_.cancel();
          return confirmation(*m);
        });
  }

  // Runs `plan` under a known id and expects it cancelled with the set kept.
  void expect_cancelled(const UpdatePlan& plan, std::shared_ptr<ScriptedProbe> probe,
                        const char* message = kCancelled) {
    auto outcome = manager().apply_update_named(kId, plan, std::move(probe), cancel_);
    expect_error(outcome, "cancelled", message);
    EXPECT_EQ(active(), plan.previous);
    auto operation = manager().get_operation(kId);
    ASSERT_TRUE(operation) << operation.error();
    EXPECT_EQ(vorlane_model::json::enum_name(operation->state), "cancelled");
    ASSERT_TRUE(operation->error);
    EXPECT_EQ(operation->error->message, message);
  }

  static constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
  CancelToken cancel_;
};

TEST_F(CancelTest, AlreadyCancelledWritesNoRow) {
  const auto alpha = make({"ru.brindlow.alpha", "1.0.0"});
  cancel_.cancel();
  // Waiting for the lock ends at once, and so does a caller that holds it.
  expect_error(manager().apply_update(plan_to({alpha}), std::make_shared<ScriptedProbe>(), cancel_),
               "cancelled", kCancelled);
  auto held = manager().operation_lock().acquire(CancelToken());
  ASSERT_TRUE(held);
  expect_error(
      manager().apply_locked(kId, plan_to({alpha}), std::make_shared<ScriptedProbe>(), cancel_),
      "cancelled", kCancelled);
  expect_error(manager().get_operation(kId), "module_operation_missing");
}

// A loopback listener that takes connections and never answers, so that a
// transfer to it waits for its TLS handshake; returns the port.
int silent_listener(vorlane_model::fs::UniqueFd& socket_fd) {
  socket_fd = vorlane_model::fs::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (socket_fd.get() < 0 || ::bind(socket_fd.get(), generic, length) != 0 ||
      ::listen(socket_fd.get(), 4) != 0 || ::getsockname(socket_fd.get(), generic, &length) != 0) {
    return -1;
  }
  return ntohs(address.sin_port);
}

TEST_F(CancelTest, WhileAPackageTransferWaits) {
  vorlane_model::fs::UniqueFd listener;
  const int port = silent_listener(listener);
  ASSERT_GT(port, 0);
  WrittenPackage gamma = make({"ru.brindlow.gamma", "1.0.0"}, false);
  gamma.entry.url = "https://127.0.0.1:" + std::to_string(port) + "/gamma.vlmod";
  const UpdatePlan plan = plan_to({gamma});
  std::jthread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel_.cancel();
  });
  expect_cancelled(plan, std::make_shared<ScriptedProbe>(), "Загрузка отменена");
  EXPECT_EQ(status(gamma), "none");
}

// Cancelled while a new version is probed: the probe's answer is taken,
// and the check before the move stops the operation; nothing is moved.
TEST_F(CancelTest, BeforeTheMoveIntoVersions) {
  const auto alpha = make({"ru.brindlow.alpha", "1.0.0"});
  auto probe = cancelling_at(alpha);
  expect_cancelled(plan_to({alpha}), probe);
  EXPECT_EQ(probe->probed().size(), 1U);
  EXPECT_FALSE(stdfs::exists(version_folder(alpha)));
  EXPECT_EQ(status(alpha), "cached");
}

// Cancelled while a version whose folder exists is probed: it is not moved,
// so the next check is the one before the next version.
TEST_F(CancelTest, BeforeTheNextVersion) {
  const auto alpha = make({"ru.brindlow.alpha", "1.0.0"});
  const auto beta = make({"ru.brindlow.beta", "1.0.0"});
  const auto other = make({"ru.brindlow.alpha", "2.0.0"});
  ASSERT_TRUE(activate({alpha}));
  ASSERT_TRUE(activate({other}));  // alpha 1.0.0 stays installed, inactive
  auto probe = cancelling_at(alpha);
  expect_cancelled(plan_to({alpha, beta}), probe);
  EXPECT_EQ(probe->probed(), std::vector{alpha.entry.module_ref});
  EXPECT_EQ(status(alpha), "installed");
  EXPECT_EQ(status(beta), "cached");
  EXPECT_FALSE(stdfs::exists(version_folder(beta)));
}

// Cancelled during the last probe: the check before `prepared` stops it.
TEST_F(CancelTest, BetweenTheLastVersionAndTheCommit) {
  const auto alpha = make({"ru.brindlow.alpha", "1.0.0"});
  const auto other = make({"ru.brindlow.alpha", "2.0.0"});
  ASSERT_TRUE(activate({alpha}));
  ASSERT_TRUE(activate({other}));
  expect_cancelled(plan_to({alpha}), cancelling_at(alpha));
  EXPECT_EQ(active(), set_of({other}));
}

}  // namespace
}  // namespace vorlane_modules::install::testing
