#pragma once

#include <chrono>
#include <memory>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"
#include "vorlane_module_runtime/protocol/envelope_channel.hpp"
#include "vorlane_module_runtime/protocol/heartbeat_clock.hpp"
#include "vorlane_module_runtime/protocol/host_writer.hpp"

namespace vorlane_module_runtime::protocol {

// How often the loop looks at the cancel token and the time limits at least.
inline constexpr std::chrono::milliseconds kLoopTick{20};

struct ExchangeLoop {
  HostWriter& writer;
  EnvelopeChannel& channel;
  HeartbeatClock& clock;
  const process::WorkerInvocation& invocation;
  std::string_view nonce;
  std::string_view manifest_sha256;
  const process::ExchangeSpec& spec;
  const vorlane_model::import::CancelToken& cancel;

  // The conversation, on the calling thread: hello, the start message, the
  // kind's messages, "complete" or "error", with the handshake, heartbeat
  // and cancel-grace limits compared strictly (equal to the limit passes).
  [[nodiscard]] vorlane_model::error::Result<void> run();
};

}  // namespace vorlane_module_runtime::protocol
