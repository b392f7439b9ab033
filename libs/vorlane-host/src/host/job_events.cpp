#include "vorlane_host/host/job_events.hpp"

#include <algorithm>

namespace vorlane_host {

JobEventHub::~JobEventHub() {
  std::lock_guard lock(mutex_);
  for (const auto& channel : subscribers_) channel->close();
}

JobEventReceiver JobEventHub::subscribe() {
  auto channel = std::make_shared<JobEventChannel>(kJobEventCapacity);
  std::lock_guard lock(mutex_);
  subscribers_.push_back(channel);
  return JobEventReceiver(std::move(channel));
}

void JobEventHub::emit(const vorlane_model::jobs::JobSnapshot& snapshot) {
  const auto event = vorlane_model::jobs::JobEvent::from(snapshot);
  std::lock_guard lock(mutex_);
  // A closed channel belongs to a dropped receiver; a full one just misses
  // this event and stays.
  std::erase_if(subscribers_, [&](const std::shared_ptr<JobEventChannel>& channel) {
    if (channel->try_send(event)) return false;
    return channel->closed();
  });
}

}  // namespace vorlane_host
