#pragma once

#include <chrono>

namespace vorlane_modules::installer {

// How long an installation waits for one probe before it cancels and
// abandons it.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{10'000};

// The limit installations of this process use now: kProbeTimeLimit unless a
// ScopedProbeTimeLimit is alive.
[[nodiscard]] std::chrono::milliseconds probe_time_limit();

// Sets another limit for its own lifetime (tests, which cannot wait ten
// seconds per hanging probe); restores the one before it when it goes.
class ScopedProbeTimeLimit {
 public:
  explicit ScopedProbeTimeLimit(std::chrono::milliseconds limit);
  ~ScopedProbeTimeLimit();
  ScopedProbeTimeLimit(const ScopedProbeTimeLimit&) = delete;
  ScopedProbeTimeLimit& operator=(const ScopedProbeTimeLimit&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

}  // namespace vorlane_modules::installer
