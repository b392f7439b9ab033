#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "index/full_text_carry.hpp"
#include "index/ranking_build.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_search::index::detail {

// Hands a segment's full-text rows to its ranking collector on a thread of
// its own, so that tokenizing a row for the rankings overlaps with FTS5
// inserting the next rows instead of taking turns with it. The rows reach
// the collector in the order they were added, a batch at a time, with a
// few batches at most waiting in between. The collector and its tokenizer
// are used by that thread alone until `finish` has answered.
class RankingFeed {
 public:
  using Article = FullTextCarry::Article;
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kWaitingBatches = 4;

  explicit RankingFeed(RankingCollector& collector)
      : thread_([this, &collector] { run(collector); }) {}
  RankingFeed(const RankingFeed&) = delete;
  RankingFeed& operator=(const RankingFeed&) = delete;
  // Stops the thread after its batch and waits for it; what it had not yet
  // added is dropped with the phase that failed.
  ~RankingFeed() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

  // The article must outlive the feed: the carry's are held by the phase.
  [[nodiscard]] vorlane_model::error::Result<void> add(const Article& carried) {
    filling_.carried.push_back(&carried);
    return filling_.size() < kBatch ? vorlane_model::error::Result<void>() : hand_over();
  }
  [[nodiscard]] vorlane_model::error::Result<void> add(Article&& read) {
    filling_.read.push_back(std::move(read));
    return filling_.size() < kBatch ? vorlane_model::error::Result<void>() : hand_over();
  }

  // Waits until every row added has reached the collector; answers the
  // collector's first error.
  [[nodiscard]] vorlane_model::error::Result<void> finish() {
    auto handed = filling_.size() > 0 ? hand_over() : vorlane_model::error::Result<void>();
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
    thread_.join();
    VORLANE_TRY(handed);
    std::lock_guard lock(mutex_);
    return outcome_;
  }

 private:
  // A phase adds either the carry's articles or the ones it read, never both.
  struct Batch {
    std::vector<const Article*> carried;
    std::vector<Article> read;
    [[nodiscard]] std::size_t size() const { return carried.size() + read.size(); }
  };

  vorlane_model::error::Result<void> hand_over() {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return waiting_.size() < kWaitingBatches || !outcome_; });
      if (!outcome_) return outcome_;
      waiting_.push_back(std::exchange(filling_, Batch{}));
    }
    changed_.notify_all();
    return {};
  }

  void run(RankingCollector& collector) {
    auto add_one = [&collector](const Article& a) {
      return collector.add(a.document, a.sort_form(), a.entry_id(), a.columns());
    };
    while (true) {
      Batch batch;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_.empty() || closed_ || stopped_; });
        if (stopped_ || waiting_.empty()) return;
        batch = std::move(waiting_.front());
        waiting_.pop_front();
      }
      changed_.notify_all();
      vorlane_model::error::Result<void> outcome;
      for (const Article* a : batch.carried) {
        if (outcome) outcome = add_one(*a);
      }
      for (const Article& a : batch.read) {
        if (outcome) outcome = add_one(a);
      }
      if (!outcome) {
        {
          std::lock_guard lock(mutex_);
          outcome_ = std::move(outcome);
          waiting_.clear();
        }
        changed_.notify_all();
        return;
      }
    }
  }

  Batch filling_;  // the adding thread's own
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> waiting_;                   // guarded by mutex_
  vorlane_model::error::Result<void> outcome_;  // guarded by mutex_
  bool closed_ = false;                         // guarded by mutex_
  bool stopped_ = false;                        // guarded by mutex_
  // Last, so that it starts once the rest is built and is joined (after
  // the destructor's stop) before the rest goes.
  std::jthread thread_;
};

}  // namespace vorlane_search::index::detail
