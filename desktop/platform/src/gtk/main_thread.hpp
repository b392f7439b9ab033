#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace vorlane_desktop::platform::gtk {

// Carries work to the GTK main thread. After `close` (the loop has ended)
// nothing more is accepted and waiting callers get their fallback.
//
// Locking: one mutex, held while deciding whether to accept work and while
// closing; work itself runs without it.
class MainThread {
 public:
  MainThread() : id_(std::this_thread::get_id()) {}

  [[nodiscard]] bool is_current() const { return std::this_thread::get_id() == id_; }

  // Runs `work` on the main thread soon; false when closed.
  bool post(std::function<void()> work);

  // Runs `work` on the main thread and waits for its result; on the main
  // thread it runs at once. Closed: `fallback`.
  template <class R>
  R call(std::function<R()> work, R fallback) {
    if (is_current()) return work();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    bool posted = post([this, promise, work = std::move(work), fallback]() mutable {
      promise->set_value(closed() ? std::move(fallback) : work());
    });
    if (!posted) return fallback;
    return future.get();
  }

  // Refuses further work and runs what is queued (each sees `closed()`).
  void close();
  [[nodiscard]] bool closed() const;

 private:
  std::thread::id id_;
  mutable std::mutex mutex_;
  bool closed_ = false;  // guarded by mutex_
};

}  // namespace vorlane_desktop::platform::gtk
