#include "../src/gtk/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vorlane_desktop::platform::gtk {
namespace {

// The carrier needs no display: it runs on GLib's default context, which
// this test iterates as the GTK loop would.
TEST(MainThread, CarriesWorkFromOtherThreadsAndAnswersTheCaller) {
  MainThread main;
  std::atomic<bool> answered{false};
  int result = 0;
  std::jthread worker([&]() {
    result = main.call<int>([&]() { return main.is_current() ? 42 : -1; }, 0);
    answered = true;
  });
  while (!answered) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(main.call<int>([]() { return 7; }, 0), 7) << "on the main thread it runs at once";
}

TEST(MainThread, GivesWaitingCallersTheirFallbackOnceClosed) {
  MainThread main;
  std::atomic<int> ran{0};
  // Queued before the close: drained by it, seeing that the loop is over.
  std::jthread before([&]() { EXPECT_EQ(main.call<int>([&]() { return ++ran; }, -1), -1); });
  while (!g_main_context_pending(nullptr)) std::this_thread::yield();
  main.close();
  before.join();
  std::jthread after([&]() {
    EXPECT_FALSE(main.post([&]() { ++ran; }));
    EXPECT_EQ(main.call<int>([&]() { return ++ran; }, -2), -2);
  });
  after.join();
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace vorlane_desktop::platform::gtk
