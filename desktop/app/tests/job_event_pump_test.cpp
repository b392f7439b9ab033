/*
 * Runs pump_job_events against an in-memory framework and a real hub. Each test subscribes before
 * it emits, lets the pump drain the subscription, then compares the recorded emissions. The pump
 * has two ways to end here, the shutdown flag and the destruction of the hub, and each gets its
 * own test.
 */
#include "vorlane_desktop/shell/job_event_pump.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "memory_framework.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/writer.hpp"

namespace {

using vorlane_desktop::shell::pump_job_events;
using vorlane_desktop::testing::MemoryFramework;

vorlane_model::jobs::JobSnapshot snapshot(std::uint64_t sequence) {
  vorlane_model::jobs::JobSnapshot job;
  job.job_id = "0b0c7b8e-6f1e-4a57-9d2c-3f2a7e1d5c4b";
  job.sequence = sequence;
  // Varies with the sequence, so sequence 3 carries 30 and a mixed-up payload can't match another
  // event's JSON.
  job.completed = sequence * 10;
  return job;
}

std::string expected_json(std::uint64_t sequence) {
  std::string text;
  vorlane_model::json::JsonWriter writer(text);
  vorlane_model::json::write_json(writer, vorlane_model::jobs::JobEvent::from(snapshot(sequence)));
  return text;
}

TEST(JobEventPump, ABurstIsForwardedOneEmissionPerEventInOrder) {
  MemoryFramework framework("/nowhere");
  vorlane_host::JobEventHub hub;
  auto events = hub.subscribe();
  // The whole burst is queued before the pump thread exists, so the subscription has to hold all
  // 20.
  for (std::uint64_t i = 1; i <= 20; ++i) hub.emit(snapshot(i));
  std::atomic<bool> shutdown{false};
  std::jthread pump([&] { pump_job_events(events, framework, shutdown); });

  ASSERT_TRUE(framework.wait_for_events(20, std::chrono::seconds(10)));
  shutdown.store(true);
  pump.join();
  auto emitted = framework.events();
  ASSERT_EQ(emitted.size(), 20u);
  for (std::uint64_t i = 1; i <= 20; ++i) {
    EXPECT_EQ(emitted[i - 1].first, "job_event");
    EXPECT_EQ(emitted[i - 1].second, expected_json(i));
  }
}

TEST(JobEventPump, AShutdownFlagSetBeforehandEndsItWithoutWaiting) {
  MemoryFramework framework("/nowhere");
  vorlane_host::JobEventHub hub;
  auto events = hub.subscribe();
  hub.emit(snapshot(1));
  std::atomic<bool> shutdown{true};
  // Called on the test's own thread with one event pending and the hub alive: an empty record
  // means the flag is looked at before anything is forwarded.
  pump_job_events(events, framework, shutdown);
  EXPECT_TRUE(framework.events().empty());
}

TEST(JobEventPump, TheEngineGoingAwayEndsItAfterWhatWasSent) {
  MemoryFramework framework("/nowhere");
  auto hub = std::make_unique<vorlane_host::JobEventHub>();
  auto events = hub->subscribe();
  hub->emit(snapshot(1));
  hub->emit(snapshot(2));
  // The two queued events must survive the hub, and shutdown stays false so that only the closed
  // channel can end the pump.
  hub.reset();
  std::atomic<bool> shutdown{false};
  pump_job_events(events, framework, shutdown);  // returns: the channel is closed
  ASSERT_EQ(framework.events().size(), 2u);
  EXPECT_EQ(framework.events()[1].second, expected_json(2));
}

}  // namespace
