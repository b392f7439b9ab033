/*
 * Tests the slot that holds a service until it is closed. A caller takes a handle with get(),
 * close() empties the slot, and a service ends once its last holder lets go, which may be later
 * than the close. Probe and Server count or observe that end, for services held by shared pointer
 * and by value. The last test covers require(), which turns an empty slot into an error chosen by
 * the caller.
 */
#include "vorlane_desktop/service_slot/service_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "vorlane_desktop/service_slot/slot_errors.hpp"

namespace {

using vorlane_desktop::service_slot::ServiceSlot;

// Runs `on_drop` when the service ends, to see where and how often.
struct Probe {
  // May stay unset; the destructor checks it, because calling an empty std::function throws.
  std::function<void()> on_drop;
  ~Probe() {
    if (on_drop) on_drop();
  }
};

// A service held by value, as the article-resource server is: the slot ends
// it itself.
struct Server {
  // Null once moved from, so the end of an emptied object is not counted.
  std::atomic<int>* drops = nullptr;
  explicit Server(std::atomic<int>* counter) : drops(counter) {}
  // Takes the counter away from the source. Otherwise the temporary that fills the slot would add
  // a drop of its own.
  Server(Server&& other) noexcept : drops(std::exchange(other.drops, nullptr)) {}
  // Leaves the slot with move construction alone.
  Server& operator=(Server&&) = delete;
  ~Server() {
    if (drops != nullptr) ++*drops;
  }
};

TEST(ServiceSlotTest, EmptySlotAnswersNoneEveryTimeAndClosesQuietly) {
  ServiceSlot<std::shared_ptr<int>> slot;
  EXPECT_FALSE(slot.get());
  slot.close();
  slot.close();
  EXPECT_FALSE(slot.get());
}

TEST(ServiceSlotTest, HandleOutlivesCloseAndTheNextCallerGetsNone) {
  int drops = 0;
  auto service = std::make_shared<Probe>();
  service->on_drop = [&] { ++drops; };
  ServiceSlot<std::shared_ptr<Probe>> slot(std::move(service));

  auto running = slot.get();
  ASSERT_TRUE(running);
  // One owner is the slot and the other is the handle just taken.
  EXPECT_EQ(running->use_count(), 2);
  slot.close();
  EXPECT_EQ(drops, 0);  // the running command still holds it
  EXPECT_FALSE(slot.get());
  running.reset();
  EXPECT_EQ(drops, 1);
}

TEST(ServiceSlotTest, TeardownRunsOutsideTheLock) {
  ServiceSlot<std::shared_ptr<Probe>> slot(std::make_shared<Probe>());
  bool saw_empty = false;
  // A teardown that reads the slot would deadlock if close held the lock.
  (*slot.get())->on_drop = [&] { saw_empty = !slot.get(); };
  // The teardown runs inside this call, so saw_empty is already set when it returns.
  slot.close();
  EXPECT_TRUE(saw_empty);
}

TEST(ServiceSlotTest, ServiceHeldByValueIsReleasedOnceByConcurrentCloses) {
  std::atomic<int> drops = 0;
  {
    ServiceSlot<Server> slot{Server(&drops)};
    std::vector<std::jthread> closers;
    for (int i = 0; i < 8; ++i) closers.emplace_back([&] { slot.close(); });
    // Destroying a jthread joins it, so all eight closes are over before the count is read.
    closers.clear();
    // Read while the slot still exists, so it was a close that ended the service.
    EXPECT_EQ(drops.load(), 1);
  }
  // The slot's own destructor must not end it a second time.
  EXPECT_EQ(drops.load(), 1);
}

TEST(ServiceSlotTest, EmptySlotMapsToTheCallersError) {
  namespace slots = vorlane_desktop::service_slot;
  struct Row {
    // Builds the error for an empty slot; with a full slot the service comes back instead.
    vorlane_model::error::AppError (*make)();
    const char* code;
    const char* message;
  };
  const Row rows[] = {
      {slots::core_profile_closed, "core_profile_closed",
       "Служба профиля закрыта для обновления Core"},
      {slots::module_ui_unconfigured, "module_runtime_unconfigured",
       "Для модулей не настроено доверие сборки"},
      {slots::module_operations_unconfigured, "module_runtime_unconfigured",
       "В этой сборке не настроен публичный корень доверия модулей"},
  };
  ServiceSlot<std::shared_ptr<int>> full(std::make_shared<int>(5));
  ServiceSlot<std::shared_ptr<int>> empty;
  for (const auto& row : rows) {
    auto service = slots::require(full, row.make);
    ASSERT_TRUE(service);
    EXPECT_EQ(**service, 5);
    auto refused = slots::require(empty, row.make);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, row.code);
    EXPECT_EQ(refused.error().message, row.message);
  }
}

}  // namespace
