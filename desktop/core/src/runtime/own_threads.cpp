/*
 * Runs each piece of work on a thread of its own and lists the threads until they are joined.
 * Starting new work also clears out finished threads, so old ones do not pile up.
 */
#include "vorlane_desktop/runtime/own_threads.hpp"

#include <utility>

namespace vorlane_desktop::runtime {

void OwnThreads::start(std::function<void()> work) {
  std::list<Running> finished;
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(mutex_);
    for (auto at = running_.begin(); at != running_.end();) {
      auto next = std::next(at);
      // The flag is set after the work returns, so joining such a thread is brief.
      if (at->done->load(std::memory_order_acquire)) finished.splice(finished.end(), running_, at);
      at = next;
    }
    running_.push_back(Running{done, std::jthread([work = std::move(work), done] {
                                 work();
                                 done->store(true, std::memory_order_release);
                               })});
  }
  // `finished` joins its threads here, outside the lock; each has left its
  // work already.
}

void OwnThreads::join_all() {
  // Destroyed after the lock is released, so the joins do not block a concurrent start.
  std::list<Running> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(running_);
  }
}

}  // namespace vorlane_desktop::runtime
