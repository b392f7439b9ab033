/*
 * Turns the engine's job events into window emissions on the calling thread.
 */
#include "vorlane_desktop/shell/job_event_pump.hpp"

#include <string>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/writer.hpp"

namespace vorlane_desktop::shell {

namespace {

std::string event_json(const vorlane_model::jobs::JobEvent& event) {
  std::string text;
  vorlane_model::json::JsonWriter writer(text);
  vorlane_model::json::write_json(writer, event);
  return text;
}

}  // namespace

void pump_job_events(vorlane_host::JobEventReceiver& events, app::Framework& framework,
                     const std::atomic<bool>& shutdown) {
  while (!shutdown.load(std::memory_order_relaxed)) {
    auto event = events.receive_for(kJobEventWait);
    if (event) {
      // A window that cannot take the event is the framework's to skip.
      framework.emit("job_event", event_json(*event));
      // Skips the closed check below, so events still received after the engine's side has gone
      // are forwarded before the loop ends.
      continue;
    }
    // An empty wait is either a time-out, which goes round again, or the end of the channel.
    if (events.closed()) return;
  }
}

}  // namespace vorlane_desktop::shell
