#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"
#include "vorlane_module_runtime/protocol/envelope_channel.hpp"
#include "vorlane_module_runtime/protocol/heartbeat_clock.hpp"

namespace vorlane_module_runtime::protocol {

// The body of the stdout reader thread: frames of at most 1 MiB, validated
// against the job id and the previous sequence; heartbeats only refresh the
// clock, everything else goes into the channel (retried every 5 ms while it
// is full). Ends after forwarding the end of the stream or an error, when
// `stop` is set, or when the receiver is gone; closes `output` on return.
void read_worker_output(std::shared_ptr<EnvelopeChannel> channel, std::string job_id,
                        std::shared_ptr<HeartbeatClock> clock,
                        std::shared_ptr<const std::atomic<bool>> stop,
                        vorlane_model::fs::UniqueFd output);

}  // namespace vorlane_module_runtime::protocol
