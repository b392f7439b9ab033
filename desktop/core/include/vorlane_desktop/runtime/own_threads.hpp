#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vorlane_desktop::runtime {

// Threads started one per piece of work that waits on something outside
// for as long as that takes (a download from a slow server), so that such
// work holds no thread of a fixed pool. Each ends with its work; a finished
// one is joined when the next starts.
//
// Threads: `start` from any thread. The destructor joins every thread
// still running, so the work must end on its own (its cancel token, its
// time-outs).
//
// Locking: `mutex_` guards the list; no thread is joined while it is held.
class OwnThreads {
 public:
  OwnThreads() = default;
  OwnThreads(const OwnThreads&) = delete;
  OwnThreads& operator=(const OwnThreads&) = delete;
  ~OwnThreads() { join_all(); }

  void start(std::function<void()> work);
  // Waits for every thread started so far.
  void join_all();

 private:
  struct Running {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  std::mutex mutex_;
  std::list<Running> running_;  // guarded by mutex_
};

}  // namespace vorlane_desktop::runtime
