/*
 * Checks deferred package checks, kept by dictionary and version until someone needs their
 * outcome. A check is registered with defer, and settle answers its result, which is kept for
 * later callers. Stopping cancels the token handed to the checks, and finish releases those
 * blocked in wait_finished.
 */
#include "vorlane_host/recovery/package_checks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vorlane_host::recovery {
namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;

TEST(PackageChecksTest, EachCheckRunsOnceAndEveryCallerGetsItsOutcome) {
  PackageChecks checks;
  std::atomic<int> runs{0};
  // The sleep keeps the check running long enough for the four callers to overlap; the counter
  // then shows that they shared one run.
  checks.defer({"en", "v1"}, [&](const CancelToken&) -> Result<void> {
    ++runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::unexpected(AppError("checksum_mismatch", "x"));
  });
  checks.defer({"ru", "v1"}, [&](const CancelToken&) -> Result<void> { return {}; });
  EXPECT_EQ(checks.keys(), (std::vector<PackageChecks::Key>{{"en", "v1"}, {"ru", "v1"}}));
  std::vector<std::string> codes(4);
  {
    // The threads join at the end of this block, so the codes are complete before they are
    // compared. Each thread writes its own element and needs no lock.
    std::vector<std::jthread> callers;
    for (auto& code : codes)
      callers.emplace_back([&] { code = checks.settle({"en", "v1"}).error().code; });
  }
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(codes, std::vector<std::string>(4, "checksum_mismatch"));
  EXPECT_TRUE(checks.settle({"ru", "v1"}));
  EXPECT_TRUE(checks.settle({"en", "v2"})) << "a version never deferred has nothing to wait for";
}

TEST(PackageChecksTest, StoppingCancelsTheChecksAndFinishWakesTheWaiters) {
  PackageChecks checks;
  // The check answers whatever its token says, so its error shows that stop reached the token.
  checks.defer({"en", "v1"}, [](const CancelToken& cancel) { return cancel.check(); });
  // The waiter is joined before checks is destroyed, being declared after it. That join would hang
  // without the finish call at the end.
  std::jthread waiter([&] { checks.wait_finished(); });
  checks.stop();
  EXPECT_TRUE(checks.stopped());
  auto outcome = checks.settle({"en", "v1"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, "cancelled");
  checks.finish();
}

TEST(PackageChecksTest, ACheckThatThrowsStillEndsWithAnOutcome) {
  PackageChecks checks;
  checks.defer({"en", "v1"}, [](const CancelToken&) -> Result<void> { throw std::bad_alloc(); });
  auto outcome = checks.settle({"en", "v1"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, "internal_error");
  // The second call gets the same error, so the outcome of a throwing check is kept like any
  // other.
  EXPECT_EQ(checks.settle({"en", "v1"}).error().code, "internal_error");
}

}  // namespace
}  // namespace vorlane_host::recovery
