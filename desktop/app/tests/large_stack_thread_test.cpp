/*
 * Checks that run_on_own_stack runs a callable on a separate thread, returns after it has
 * finished, and turns a throw or a failed start into an error code.
 */
#include "vorlane_desktop/shell/large_stack_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <thread>

namespace {

using vorlane_desktop::shell::run_on_own_stack;

TEST(OwnStackThread, RunsOnAnotherThreadWithTheAskedStackAndWaits) {
  std::size_t stack = 0;
  std::thread::id ran_on;
  auto ran = run_on_own_stack(8 * 1024 * 1024, [&] {
    ran_on = std::this_thread::get_id();
    pthread_attr_t attributes;
    // A failed ASSERT leaves only this lambda; stack then stays 0 and the size check below fails
    // too.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(ran);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(OwnStackThread, AnExceptionOnThatThreadIsAFailure) {
  auto ran = run_on_own_stack(1024 * 1024, [] { throw std::runtime_error("no"); });
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().code, "thread_failed");
}

TEST(OwnStackThread, AStackTooSmallToStartIsAFailure) {
  // One byte is below the smallest stack pthreads accepts, so the callable never runs.
  auto ran = run_on_own_stack(1, [] {});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().code, "thread_start_failed");
}

}  // namespace
