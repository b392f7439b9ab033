#include "vorlane_host/host/job_events.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace {

using vorlane_host::JobEventHub;
using vorlane_host::JobEventReceiver;

// A reader of the events must tell a quiet moment from the end of the
// engine: the hub's end closes every subscription, and only that.
TEST(JobEventHub, DroppingTheHubClosesEverySubscriptionAndOnlyThen) {
  auto hub = std::make_unique<JobEventHub>();
  std::optional<JobEventReceiver> first(hub->subscribe());
  std::optional<JobEventReceiver> second(hub->subscribe());
  EXPECT_FALSE(first->receive_for(std::chrono::milliseconds(1)));
  EXPECT_FALSE(first->closed());

  vorlane_model::jobs::JobSnapshot snapshot;
  snapshot.job_id = "job";
  hub->emit(snapshot);
  hub.reset();

  // What was sent before the end is still delivered, then the end shows.
  auto delivered = first->receive_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->job_id, "job");
  EXPECT_TRUE(first->closed());
  EXPECT_TRUE(second->closed());
  EXPECT_FALSE(first->receive_for(std::chrono::seconds(5)));
}

}  // namespace
