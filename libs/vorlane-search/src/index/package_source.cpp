#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "vorlane_model/error/try.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_search::index {

namespace {

using vorlane_model::error::Result;
using vorlane_storage::package::StoredEntry;

// Reads and parses a package's articles on a thread of its own while the
// caller's handler writes the ones read before: parsing an article's JSON
// costs about as much as indexing it, so the two halves overlap instead of
// taking turns. The articles reach the handler in source order, one batch
// at a time; a few batches at most wait in between, so memory stays
// bounded whatever the package's size. The reader's connection is used by
// the reading thread alone until it has finished.
class ReadAhead {
 public:
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kWaitingBatches = 4;

  explicit ReadAhead(vorlane_storage::package::PackageReader& reader)
      : thread_([this, &reader] { read(reader); }) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops the reading thread at its next article and waits for it.
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

  // Hands every article to `handler` in order; the first error of either
  // side ends the walk and is returned, the handler's first when both fail
  // (the reading thread then fails only because it was stopped).
  Result<void> drain(const SegmentSource::EntryHandler& handler) {
    while (true) {
      std::vector<StoredEntry> batch;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_.empty() || finished_; });
        if (waiting_.empty()) return outcome_;
        batch = std::move(waiting_.front());
        waiting_.pop_front();
      }
      changed_.notify_all();
      for (StoredEntry& stored : batch) VORLANE_TRY(handler(stored.entry_id, stored.entry));
    }
  }

 private:
  void read(vorlane_storage::package::PackageReader& reader) {
    std::vector<StoredEntry> batch;
    batch.reserve(kBatch);
    auto outcome = reader.for_each_entry([&](StoredEntry stored) -> Result<void> {
      batch.push_back(std::move(stored));
      if (batch.size() < kBatch) return {};
      VORLANE_TRY(hand_over(batch));
      batch.reserve(kBatch);
      return {};
    });
    // The articles read before a failure still reach the handler, as they
    // would without the thread.
    if (!batch.empty()) {
      auto handed = hand_over(batch);
      if (outcome) outcome = std::move(handed);
    }
    {
      std::lock_guard lock(mutex_);
      outcome_ = std::move(outcome);
      finished_ = true;
    }
    changed_.notify_all();
  }

  Result<void> hand_over(std::vector<StoredEntry>& batch) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return waiting_.size() < kWaitingBatches || stopped_; });
      if (stopped_) return vorlane_model::import::CancelToken::cancelled_error();
      waiting_.push_back(std::move(batch));
    }
    changed_.notify_all();
    batch = {};
    return {};
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<StoredEntry>> waiting_;  // guarded by mutex_
  Result<void> outcome_;                          // guarded by mutex_
  bool finished_ = false;                         // guarded by mutex_
  bool stopped_ = false;                          // guarded by mutex_
  // Last, so that it starts once the rest is built and is joined (after
  // the destructor's stop) before the rest goes.
  std::jthread thread_;
};

// A published package as the building phases read it.
class PackageSource final : public SegmentSource {
 public:
  explicit PackageSource(vorlane_storage::package::PackageReader& reader) : reader_(reader) {}

  const std::string& dictionary_id() const override {
    return reader_.manifest().package.dictionary_id;
  }
  const std::string& dictionary_version() const override {
    return reader_.manifest().package.dictionary_version;
  }
  const std::string& title() const override { return reader_.manifest().package.metadata.title; }
  std::uint64_t entries() const override { return reader_.manifest().entries; }
  vorlane_model::error::Result<void> for_each_entry(const EntryHandler& handler) const override {
    ReadAhead ahead(reader_);
    return ahead.drain(handler);
  }

 private:
  vorlane_storage::package::PackageReader& reader_;
};

}  // namespace

vorlane_model::error::Result<SegmentRef> SearchIndex::prepare_headwords_with_progress(
    vorlane_storage::package::PackageReader& package, std::string generation,
    const vorlane_model::import::CancelToken& cancel, const ProgressCallback& progress) {
  return prepare(PackageSource(package), std::move(generation), Phase::headwords, cancel, progress);
}

vorlane_model::error::Result<SegmentRef> SearchIndex::prepare_fulltext_with_progress(
    vorlane_storage::package::PackageReader& package, std::string generation,
    const vorlane_model::import::CancelToken& cancel, const ProgressCallback& progress) {
  return prepare(PackageSource(package), std::move(generation), Phase::full_text, cancel, progress);
}

}  // namespace vorlane_search::index
