#pragma once

#include <chrono>
#include <mutex>

namespace vorlane_module_runtime::protocol {

// The time of a worker's last heartbeat, shared by the stdout reader (which
// sets it) and the exchange loop (which reads it and sets it at the hello).
class HeartbeatClock {
 public:
  using Clock = std::chrono::steady_clock;

  HeartbeatClock() : last_(Clock::now()) {}

  void touch() {
    const std::lock_guard lock(mutex_);
    last_ = Clock::now();
  }
  [[nodiscard]] Clock::time_point last() const {
    const std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  mutable std::mutex mutex_;
  Clock::time_point last_;  // guarded by mutex_
};

}  // namespace vorlane_module_runtime::protocol
