/*
 * Resumes the engine's work when the pause object is destroyed; an engine already gone is skipped.
 */
#include "vorlane_desktop/core_update_runtime/host_pause.hpp"

#include "vorlane_host/host/host.hpp"

namespace vorlane_desktop::core_update_runtime {

HostPause::~HostPause() {
  if (auto engine = engine_.lock()) engine->resume_after_update();
}

}  // namespace vorlane_desktop::core_update_runtime
