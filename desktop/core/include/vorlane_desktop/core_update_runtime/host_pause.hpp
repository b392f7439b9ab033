#pragma once

#include <memory>

namespace vorlane_host {
class Host;
}

namespace vorlane_desktop::core_update_runtime {

// The engine's paused writes, owned: made right after the engine was paused
// for an update, it resumes them when it goes, so that every way out of a
// prepared update that keeps the engine open lets the library write again.
// Once the engine is gone (the profile closed for the installation) there
// is nothing to resume. Movable; a moved-from pause does nothing.
class HostPause {
 public:
  explicit HostPause(std::weak_ptr<vorlane_host::Host> engine) : engine_(std::move(engine)) {}
  HostPause(HostPause&&) noexcept = default;
  HostPause& operator=(HostPause&&) = delete;
  HostPause(const HostPause&) = delete;
  HostPause& operator=(const HostPause&) = delete;
  ~HostPause();

 private:
  std::weak_ptr<vorlane_host::Host> engine_;
};

}  // namespace vorlane_desktop::core_update_runtime
