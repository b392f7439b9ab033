/*
 * Tests cancellation shared between copies of a token, the callbacks it runs and its visibility to
 * other threads, and then the API version check. Cancelling through one copy sets a flag the other
 * copies see, and check() turns that flag into an error.
 */
#include "vorlane_model/import/cancel_token.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vorlane_model/api/api_version.hpp"

namespace vorlane_model {
namespace {

using import::CancelToken;

TEST(CancelTokenTest, CancelOnOneCopyReachesEveryCopyAndNoOtherToken) {
  CancelToken token;
  CancelToken before = token;
  CancelToken unrelated;
  EXPECT_FALSE(token.is_cancelled());
  EXPECT_TRUE(token.check());

  before.cancel();
  // Copied after the cancel, to show that a new copy starts out cancelled.
  CancelToken after = token;
  for (const CancelToken* copy : {&token, &before, &after}) {
    EXPECT_TRUE(copy->is_cancelled());
    auto checked = copy->check();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), error::AppError("cancelled", "Операция отменена"));
    EXPECT_FALSE(checked.error().retryable);
  }
  EXPECT_FALSE(unrelated.is_cancelled());
}

TEST(CancelTokenTest, EveryCancelRunsEveryCallbackInOrderAndCallbacksMayUseTheToken) {
  CancelToken token;
  std::vector<int> calls;
  token.on_cancel([&] {
    // A callback sees the flag already set and may copy the token or add to
    // its list without deadlock.
    EXPECT_TRUE(token.is_cancelled());
    CancelToken copy = token;
    EXPECT_FALSE(copy.check());
    calls.push_back(1);
  });
  token.on_cancel([&] { calls.push_back(2); });
  token.cancel();
  // A second cancel is not ignored: both callbacks run again, hence 1, 2, 1, 2.
  token.cancel();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
}

TEST(CancelTokenTest, WorkOnOtherThreadsSeesTheCancel) {
  CancelToken token;
  std::vector<std::jthread> workers;
  std::atomic<int> stopped = 0;
  for (int i = 0; i < 4; ++i) {
    // Each worker owns a copy of the token but shares the counter by reference.
    workers.emplace_back([token, &stopped] {
      while (token.check()) std::this_thread::yield();
      ++stopped;
    });
  }
  token.cancel();
  // Destroying the jthreads joins them, so the count is final when read and no worker outlives
  // stopped, which is destroyed before workers.
  workers.clear();
  EXPECT_EQ(stopped.load(), 4);
}

TEST(ApiVersionTest, OnlyVersionOneIsServed) {
  EXPECT_TRUE(api::require_api_version(1));
  for (std::uint32_t version : {0u, 2u, 4294967295u}) {
    auto refused = api::require_api_version(version);
    ASSERT_FALSE(refused) << version;
    EXPECT_EQ(refused.error().text(), "unsupported_api_version: Версия API не поддерживается");
  }
}

}  // namespace
}  // namespace vorlane_model
