#include <thread>
#include <utility>
#include <vector>

#include "index/hand_off.hpp"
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

  explicit ReadAhead(vorlane_storage::package::PackageReader& reader)
      : thread_([this, &reader] { read(reader); }) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops the reading thread at its next batch; `thread_` then joins it.
  ~ReadAhead() { batches_.stop(); }

  // Hands every article to `handler` in order; the first error of either
  // side ends the walk and is returned, the handler's first when both fail
  // (the reading thread then fails only because it was stopped).
  Result<void> drain(const SegmentSource::EntryHandler& handler) {
    while (auto batch = batches_.pop()) {
      for (StoredEntry& stored : *batch) VORLANE_TRY(handler(stored.entry_id, stored.entry));
    }
    return outcome_;
  }

 private:
  void read(vorlane_storage::package::PackageReader& reader) {
    std::vector<StoredEntry> batch;
    auto hand_over = [&]() -> Result<void> {
      if (!batches_.push(std::exchange(batch, {})))
        return vorlane_model::import::CancelToken::cancelled_error();
      return {};
    };
    auto outcome = reader.for_each_entry([&](StoredEntry stored) -> Result<void> {
      batch.push_back(std::move(stored));
      return batch.size() < kBatch ? Result<void>() : hand_over();
    });
    // The articles read before a failure still reach the handler, as they
    // would without the thread.
    if (!batch.empty()) {
      auto handed = hand_over();
      if (outcome) outcome = std::move(handed);
    }
    outcome_ = std::move(outcome);
    batches_.close();
  }

  detail::HandOff<std::vector<StoredEntry>, 4> batches_;
  Result<void> outcome_;  // the reading thread's, until it has closed `batches_`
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
