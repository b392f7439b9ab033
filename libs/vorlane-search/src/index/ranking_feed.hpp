#pragma once

#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include "index/full_text_carry.hpp"
#include "index/hand_off.hpp"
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

  explicit RankingFeed(RankingCollector& collector)
      : thread_([this, &collector] { run(collector); }) {}
  RankingFeed(const RankingFeed&) = delete;
  RankingFeed& operator=(const RankingFeed&) = delete;
  // Stops the thread after its batch; `thread_` then joins it. What it had
  // not yet added is dropped with the phase that failed.
  ~RankingFeed() { batches_.stop(); }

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
    if (filling_.size() > 0) (void)hand_over();
    batches_.close();
    thread_.join();
    return outcome_;
  }

 private:
  // A phase adds either the carry's articles or the ones it read, never both.
  struct Batch {
    std::vector<const Article*> carried;
    std::vector<Article> read;
    [[nodiscard]] std::size_t size() const { return carried.size() + read.size(); }
  };

  // Refused only once the thread has failed and stopped the hand-off.
  vorlane_model::error::Result<void> hand_over() {
    if (batches_.push(std::exchange(filling_, Batch{}))) return {};
    return outcome_;
  }

  void run(RankingCollector& collector) {
    auto add_one = [&collector](const Article& a) {
      return collector.add(a.document, a.sort_form(), a.entry_id(), a.columns());
    };
    while (auto batch = batches_.pop()) {
      vorlane_model::error::Result<void> outcome;
      for (const Article* a : batch->carried) {
        if (outcome) outcome = add_one(*a);
      }
      for (const Article& a : batch->read) {
        if (outcome) outcome = add_one(a);
      }
      if (!outcome) {
        outcome_ = std::move(outcome);
        batches_.stop();
        return;
      }
    }
  }

  Batch filling_;  // the adding thread's own
  HandOff<Batch, 4> batches_;
  // The thread's first error, written before it stops `batches_`.
  vorlane_model::error::Result<void> outcome_;
  // Last, so that it starts once the rest is built and is joined (after
  // the destructor's stop) before the rest goes.
  std::jthread thread_;
};

}  // namespace vorlane_search::index::detail
