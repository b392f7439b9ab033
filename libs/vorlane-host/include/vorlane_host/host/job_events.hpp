#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vorlane_host/host/channel.hpp"
#include "vorlane_model/jobs/job_event.hpp"
#include "vorlane_model/jobs/job_snapshot.hpp"

namespace vorlane_host {

// Each subscriber's own queue of job events.
inline constexpr std::size_t kJobEventCapacity = 64;

using JobEventChannel = BoundedChannel<vorlane_model::jobs::JobEvent>;

// The receiving end of one subscription. Dropping it unsubscribes: the next
// emitted event finds the channel closed and forgets it.
class JobEventReceiver {
 public:
  explicit JobEventReceiver(std::shared_ptr<JobEventChannel> channel)
      : channel_(std::move(channel)) {}
  JobEventReceiver(JobEventReceiver&&) noexcept = default;
  JobEventReceiver& operator=(JobEventReceiver&&) noexcept = default;
  JobEventReceiver(const JobEventReceiver&) = delete;
  JobEventReceiver& operator=(const JobEventReceiver&) = delete;
  ~JobEventReceiver() {
    if (channel_) channel_->close();
  }

  // The next event, waiting at most `timeout`.
  std::optional<vorlane_model::jobs::JobEvent> receive_for(std::chrono::milliseconds timeout) {
    return channel_->receive_for(timeout);
  }
  // True once the engine's side is gone (the hub was dropped with the
  // engine state), so a reader can tell the end from a quiet time-out.
  [[nodiscard]] bool closed() const { return channel_->closed(); }

 private:
  std::shared_ptr<JobEventChannel> channel_;
};

// The fan-out of job events. A slow subscriber misses events instead of
// slowing a job: offers never wait. Its mutex is a leaf lock, taken while the
// caller holds the job-record lock so that each subscriber sees a job's events
// in sequence order.
class JobEventHub {
 public:
  JobEventHub() = default;
  JobEventHub(const JobEventHub&) = delete;
  JobEventHub& operator=(const JobEventHub&) = delete;
  // Closes every subscriber's channel: the engine's events end here, and a
  // receiver waiting on them learns so instead of waiting forever.
  ~JobEventHub();

  JobEventReceiver subscribe();
  void emit(const vorlane_model::jobs::JobSnapshot& snapshot);

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<JobEventChannel>> subscribers_;  // guarded by mutex_
};

}  // namespace vorlane_host
