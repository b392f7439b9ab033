#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace vorlane_search::index::detail {

// Items passed in order from one thread to another, at most `Capacity`
// waiting at a time, so that the side that runs ahead waits instead of
// filling memory. Either side may end it: `close` after the last item (the
// other side still takes what waits), `stop` to give up (what waits is
// dropped and both sides return at once). What a side writes before
// pushing, closing or stopping is seen by the other once its pop or push
// has answered.
template <class T, std::size_t Capacity>
class HandOff {
 public:
  // Waits for room; false once stopped, and the item is dropped.
  bool push(T item) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return waiting_.size() < Capacity || stopped_; });
      if (stopped_) return false;
      waiting_.push_back(std::move(item));
    }
    changed_.notify_all();
    return true;
  }

  // Waits for an item; none once closed and emptied, or stopped.
  std::optional<T> pop() {
    std::optional<T> item;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !waiting_.empty() || closed_ || stopped_; });
      if (stopped_ || waiting_.empty()) return std::nullopt;
      item.emplace(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    changed_.notify_all();
    return item;
  }

  void close() { end(closed_); }
  void stop() { end(stopped_); }

 private:
  void end(bool& flag) {
    {
      std::lock_guard lock(mutex_);
      flag = true;
      if (stopped_) waiting_.clear();
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> waiting_;  // guarded by mutex_
  bool closed_ = false;    // guarded by mutex_
  bool stopped_ = false;   // guarded by mutex_
};

}  // namespace vorlane_search::index::detail
