/*
 * Checks the runtime that carries command coroutines, then two small helpers, the shared state and
 * the responder. The runtime tests spawn a coroutine that awaits blocking work and puts the
 * outcome into a promise, while the test thread waits on the matching future. They cover which
 * thread runs what, how an exception comes back, and when captured state is released.
 */
#include "vorlane_desktop/runtime/async_runtime.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "vorlane_desktop/app/shared_state.hpp"
#include "vorlane_desktop/dispatch/invocation.hpp"

namespace vorlane_desktop {
namespace {

using vorlane_model::error::Result;

TEST(AsyncRuntime, BlockingWorkRunsOffTheTaskThreadAndResumesOnIt) {
  runtime::AsyncRuntime runtime(1, 2);
  std::promise<std::pair<bool, Result<int>>> done;
  // A named coroutine lambda: its captures live in the closure, which must
  // outlive the task.
  auto body = [&]() -> asio::awaitable<void> {
    auto task_thread = std::this_thread::get_id();
    auto result = co_await runtime::blocking(runtime, [&]() -> Result<int> {
      // Running on the task thread is turned into an error result, so the has_value check below
      // catches it.
      if (std::this_thread::get_id() == task_thread) return std::unexpected(runtime::blocking_failed());
      return 7;
    });
    done.set_value({std::this_thread::get_id() == task_thread, std::move(result)});
  };
  runtime.spawn(body());
  auto [resumed_home, result] = done.get_future().get();
  EXPECT_TRUE(resumed_home);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 7);
}

TEST(AsyncRuntime, WorkThatThrowsBecomesAnInternalError) {
  runtime::AsyncRuntime runtime(1, 1);
  std::promise<Result<int>> done;
  auto body = [&]() -> asio::awaitable<void> {
    done.set_value(co_await runtime::blocking(runtime, []() -> Result<int> {
      // The exception does not escape into the coroutine. It becomes a fixed error that is not
      // retryable, and its own text does not appear in the message.
      throw std::runtime_error("disk on fire");
    }));
  };
  runtime.spawn(body());
  auto result = done.get_future().get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, "internal_error");
  EXPECT_EQ(result.error().message, "Фоновая операция завершилась с ошибкой");
  EXPECT_FALSE(result.error().retryable);
}

// What the work owns is released exactly once, after it ran.
TEST(AsyncRuntime, WorkThatOwnsStateReleasesItOnce) {
  // Counts the end of the last holder only: a move passes the counter on and leaves null behind,
  // so moved-from objects add nothing. Destroying one holder twice would raise the count above 1.
  struct Owned {
    std::atomic<int>* released;
    explicit Owned(std::atomic<int>* counter) : released(counter) {}
    Owned(Owned&& other) noexcept : released(std::exchange(other.released, nullptr)) {}
    ~Owned() {
      if (released != nullptr) ++*released;
    }
  };
  runtime::AsyncRuntime runtime(1, 1);
  std::atomic<int> released{0};
  std::promise<Result<int>> done;
  // This lambda captures nothing. Its parameters are copied into the coroutine frame, so the
  // temporary closure may go away while the task still runs.
  runtime.spawn([](runtime::AsyncRuntime* rt, std::atomic<int>* counter,
                   std::promise<Result<int>>* out) -> asio::awaitable<void> {
    auto work = [owned = Owned(counter), text = std::string(64, 'x')]() -> Result<int> {
      return static_cast<int>(text.size());
    };
    out->set_value(co_await runtime::blocking(*rt, std::move(work)));
  }(&runtime, &released, &done));
  EXPECT_EQ(done.get_future().get().value_or(0), 64);
  // The frames go after the answer, on the runtime's threads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The answer arrives before the work is destroyed, so the count may still be 0 here. The wait
  // ends at the first release, or after ten seconds so that a leak fails and does not hang.
  while (released == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(released, 1);
}

// Objects are keyed by their type: a second int is refused and the stored 1 stays, while a lookup
// before the first put gives null.
TEST(SharedState, KeepsOneObjectPerTypeAndTheFirstOneWins) {
  app::SharedState state;
  EXPECT_EQ(state.find<int>(), nullptr);
  EXPECT_TRUE(state.put(std::make_shared<int>(1)));
  EXPECT_FALSE(state.put(std::make_shared<int>(2)));
  EXPECT_EQ(*state.find<int>(), 1);
}

// Copies share one answered state, so once the copy has sent, the original is refused and the
// callback does not run again.
TEST(Responder, AnswersACallExactlyOnce) {
  int answers = 0;
  dispatch::Responder responder([&](dispatch::CommandAnswer) { ++answers; });
  auto copy = responder;
  EXPECT_TRUE(copy.send({true, "{}"}));
  EXPECT_FALSE(responder.send({true, "{}"}));
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(responder.answered());
}

}  // namespace
}  // namespace vorlane_desktop
