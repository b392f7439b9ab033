#pragma once

#include <chrono>
#include <mutex>

namespace vorlane_desktop::module_operations {

// The time source of the reviewed plans' age (their 600-second expiry and
// the 16-plan limit), so that tests can move it instead of waiting.
class MonotonicClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~MonotonicClock() = default;
  [[nodiscard]] virtual time_point now() const = 0;
};

// The program's clock: std::chrono::steady_clock.
class SteadyClock final : public MonotonicClock {
 public:
  [[nodiscard]] time_point now() const override { return std::chrono::steady_clock::now(); }
};

// A clock that stands still until told to move; for tests. Any thread may
// read or advance it.
class ManualClock final : public MonotonicClock {
 public:
  [[nodiscard]] time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(std::chrono::steady_clock::duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }

 private:
  mutable std::mutex mutex_;
  time_point now_{};  // guarded by mutex_
};

}  // namespace vorlane_desktop::module_operations
