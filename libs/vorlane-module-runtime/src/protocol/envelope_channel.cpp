/*
 * Passes items between threads through a bounded queue under one mutex. Sending does not wait for
 * room but reports a full queue, while receiving waits up to a timeout; either side can close.
 */
#include "vorlane_module_runtime/protocol/envelope_channel.hpp"

namespace vorlane_module_runtime::protocol {

EnvelopeChannel::SendOutcome EnvelopeChannel::try_send(ChannelItem item) {
  {
    const std::lock_guard lock(mutex_);
    if (receiver_closed_) return SendOutcome::receiver_gone;
    if (items_.size() >= capacity_) return SendOutcome::full;
    items_.push_back(std::move(item));
  }
  ready_.notify_one();
  return SendOutcome::accepted;
}

EnvelopeChannel::Received EnvelopeChannel::receive_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [this] { return !items_.empty() || sender_closed_; });
  // Checked before sender_closed_, so items queued before the close are still delivered, and
  // Closed comes only once the queue is empty.
  if (!items_.empty()) {
    ChannelItem item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  if (sender_closed_) return Closed{};
  return Empty{};
}

void EnvelopeChannel::close_sender() {
  {
    const std::lock_guard lock(mutex_);
    sender_closed_ = true;
  }
  ready_.notify_all();
}

void EnvelopeChannel::close_receiver() {
  const std::lock_guard lock(mutex_);
  receiver_closed_ = true;
  items_.clear();
}

}  // namespace vorlane_module_runtime::protocol
