#pragma once

#include <atomic>
#include <chrono>

#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_host/host/job_events.hpp"

namespace vorlane_desktop::shell {

// How long one wait for a job event lasts: it bounds both the delay between
// the exit event and the end of the pump and the idle wake-ups (ten a
// second at most).
inline constexpr std::chrono::milliseconds kJobEventWait{100};

// Forwards every job event from `events` to the windows as "job_event", its
// payload the event's JSON form, one emission per event in the order
// received, until `shutdown` is set or the engine's side of the channel is
// gone. Runs on the start-up thread, the channel's only reader; `shutdown`
// is read with relaxed loads since it carries no data with it.
void pump_job_events(vorlane_host::JobEventReceiver& events, app::Framework& framework,
                     const std::atomic<bool>& shutdown);

}  // namespace vorlane_desktop::shell
