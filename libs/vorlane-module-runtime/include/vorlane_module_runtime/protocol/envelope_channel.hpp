#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/worker/wire_envelope.hpp"

namespace vorlane_module_runtime::protocol {

// A worker message, or the error that ended the stdout reader.
using ChannelItem = vorlane_model::error::Result<vorlane_module_contracts::wire::WireEnvelopeV1>;

// The bounded hand-over from the stdout reader to the exchange loop: at most
// `capacity` items wait, so a worker writing at full speed cannot grow the
// host's memory. One sender, one receiver; either end may go first.
class EnvelopeChannel {
 public:
  static constexpr std::size_t kCapacity = 4;

  enum class SendOutcome { accepted, full, receiver_gone };
  struct Closed {};
  struct Empty {};
  using Received = std::variant<ChannelItem, Empty, Closed>;

  explicit EnvelopeChannel(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  // Never blocks.
  [[nodiscard]] SendOutcome try_send(ChannelItem item);
  // Waits up to `timeout` for the next item: `Empty` when none came,
  // `Closed` when the sender has gone and nothing is left.
  [[nodiscard]] Received receive_for(std::chrono::milliseconds timeout);

  void close_sender();
  void close_receiver();

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ChannelItem> items_;  // guarded by mutex_
  bool sender_closed_ = false;     // guarded by mutex_
  bool receiver_closed_ = false;   // guarded by mutex_
};

}  // namespace vorlane_module_runtime::protocol
