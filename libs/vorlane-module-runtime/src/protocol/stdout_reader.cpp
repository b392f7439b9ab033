#include "vorlane_module_runtime/protocol/stdout_reader.hpp"

#include <thread>

#include "vorlane_module_contracts/worker/buffered_input.hpp"
#include "vorlane_module_sdk/protocol/module_json.hpp"
#include "vorlane_module_sdk/protocol/read_frame.hpp"

namespace vorlane_module_runtime::protocol {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::wire::WireEnvelopeV1;

constexpr std::chrono::milliseconds kFullChannelRetry{5};

// Hands the item over, retrying while the channel is full; false when the
// reader is to end (stop flag, or the receiver gone).
bool forward(EnvelopeChannel& channel, ChannelItem item, const std::atomic<bool>& stop) {
  for (;;) {
    switch (channel.try_send(item)) {
      case EnvelopeChannel::SendOutcome::accepted:
        return true;
      case EnvelopeChannel::SendOutcome::receiver_gone:
        return false;
      case EnvelopeChannel::SendOutcome::full:
        if (stop.load()) return false;
        std::this_thread::sleep_for(kFullChannelRetry);
    }
  }
}

// What the reader hands on next, and whether it ends after that.
struct Next {
  ChannelItem item;
  bool last = false;
};

// The next message that is not a heartbeat, or the error that ends the
// stream; none once the stop flag ended a wait.
std::optional<Next> next_item(vorlane_module_contracts::wire::BufferedInput& input,
                              const std::string& job_id, HeartbeatClock& clock,
                              std::uint64_t& previous, const std::atomic<bool>& stop) {
  for (;;) {
    auto frame = vorlane_module_sdk::protocol::read_frame(input);
    if (!frame) {
      if (stop.load()) return std::nullopt;
      return Next{std::unexpected(std::move(frame).error()), true};
    }
    if (!frame->has_value()) {
      return Next{fail("worker_exited", "Worker завершился без результата"), true};
    }
    auto number = (*frame)->validate(job_id, previous);
    if (!number) return Next{std::unexpected(std::move(number).error()), true};
    previous = *number;
    if ((*frame)->type != "heartbeat") return Next{std::move(**frame), false};
    clock.touch();
  }
}

}  // namespace

void read_worker_output(std::shared_ptr<EnvelopeChannel> channel, std::string job_id,
                        std::shared_ptr<HeartbeatClock> clock,
                        std::shared_ptr<const std::atomic<bool>> stop,
                        vorlane_model::fs::UniqueFd output) {
  const int fd = output.get();
  vorlane_module_contracts::wire::BufferedInput input(
      fd, vorlane_module_contracts::wire::BufferedInput::kDefaultCapacity,
      [fd, stop] { return vorlane_module_sdk::protocol::wait_readable(fd, *stop); });
  std::uint64_t previous = 0;
  for (;;) {
    auto next = next_item(input, job_id, *clock, previous, *stop);
    if (!next) break;
    if (!forward(*channel, std::move(next->item), *stop) || next->last || stop->load()) break;
  }
  channel->close_sender();
}

}  // namespace vorlane_module_runtime::protocol
