#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "index/hand_off.hpp"
#include "index/prepared_article.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_search::index {

namespace {

using vorlane_model::error::Result;
using vorlane_storage::package::PackageReader;
using vorlane_storage::package::StoredEntry;
using vorlane_storage::package::StoredRow;

// Reads a package's rows on a thread of its own and parses them on a few
// more while the caller's handler writes the articles parsed before:
// parsing an article's JSON costs more than indexing it, so a single
// parsing thread would hold the writer back. Each batch of rows is parsed
// whole by one parsing thread, and the handler takes the batches in the
// order they were read, so the articles reach it in source order and are
// numbered as they would be without the threads. A few batches at most
// wait in between, so memory stays bounded whatever the package's size.
// Each parsing thread also prepares the articles it has parsed, and the
// handler takes them prepared.
// The reader's connection is used by the reading thread alone until it has
// finished. A batch is large enough that the handler seldom finds the next
// one still being parsed: each wait and wake-up costs the writer far more
// than its share of parsing, most of all on a busy machine. A batch of
// large articles ends once their data reach `kBatchBytes`, so that each
// batch waiting holds about a MiB beside the article that ended it.
class ReadAhead {
 public:
  static constexpr std::size_t kBatch = 256;
  static constexpr std::size_t kBatchBytes = 1 << 20;
  static constexpr std::size_t kParsers = 3;
  static constexpr std::size_t kWaiting = 2 * kParsers + 2;

  ReadAhead(PackageReader& reader, const SegmentSource::Preparer& prepare)
      : prepare_(prepare), reading_([this, &reader] { read(reader); }) {
    for (auto& parsing : parsing_) parsing = std::jthread([this] { parse(); });
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops the other threads at their next batch; the threads are then
  // joined as their members go.
  ~ReadAhead() {
    in_order_.stop();
    unparsed_.stop();
  }

  // Hands every article to `handler` in order; the first error ends the
  // walk and is returned: the handler's, or else the first in source order
  // of the reading and the parsing (a side stopped for the handler's
  // failure fails too, but later).
  Result<void> drain(const SegmentSource::PreparedHandler& handler) {
    while (auto batch = in_order_.pop()) {
      Parsed parsed = (*batch)->take();
      for (PreparedArticle& prepared : parsed.prepared) VORLANE_TRY(handler(prepared));
      VORLANE_TRY(std::move(parsed.outcome));
    }
    return outcome_;
  }

 private:
  // One batch's articles as parsed, and the failure that ended its parsing
  // (the articles before it kept, as they would be without the threads).
  struct Parsed {
    std::vector<PreparedArticle> prepared;
    Result<void> outcome;
  };

  // Where one batch waits for its parsing thread.
  class Pending {
   public:
    void fill(Parsed parsed) {
      {
        std::lock_guard lock(mutex_);
        parsed_.emplace(std::move(parsed));
      }
      filled_.notify_all();
    }
    Parsed take() {
      std::unique_lock lock(mutex_);
      filled_.wait(lock, [this] { return parsed_.has_value(); });
      return std::move(*parsed_);
    }

   private:
    std::mutex mutex_;
    std::condition_variable filled_;
    std::optional<Parsed> parsed_;  // guarded by mutex_
  };

  struct Unparsed {
    std::vector<StoredRow> rows;
    std::shared_ptr<Pending> pending;
  };

  void read(PackageReader& reader) {
    std::vector<StoredRow> batch;
    std::size_t batch_bytes = 0;
    // A batch joins the handler's queue before the parsers' one, so a
    // parsed batch always has its place in line; only the destructor stops
    // the queues, so every batch in line is parsed while the handler waits.
    auto hand_over = [&]() -> Result<void> {
      batch_bytes = 0;
      auto pending = std::make_shared<Pending>();
      if (!in_order_.push(pending) ||
          !unparsed_.push(Unparsed{std::exchange(batch, {}), std::move(pending)}))
        return vorlane_model::import::CancelToken::cancelled_error();
      return {};
    };
    auto outcome = reader.for_each_row([&](StoredRow row) -> Result<void> {
      batch_bytes += row.data.size();
      batch.push_back(std::move(row));
      const bool full = batch.size() == kBatch || batch_bytes >= kBatchBytes;
      return full ? hand_over() : Result<void>();
    });
    // The rows read before a failure still reach the handler, as they would
    // without the threads.
    if (!batch.empty()) {
      auto handed = hand_over();
      if (outcome) outcome = std::move(handed);
    }
    outcome_ = std::move(outcome);
    unparsed_.close();
    in_order_.close();
  }

  void parse() {
    while (auto batch = unparsed_.pop()) {
      Parsed parsed;
      parsed.prepared.reserve(batch->rows.size());
      for (StoredRow& row : batch->rows) {
        auto stored = std::move(row).parse();
        if (!stored) {
          parsed.outcome = std::unexpected(std::move(stored.error()));
          break;
        }
        prepare_(stored->entry_id, stored->entry, parsed.prepared.emplace_back());
      }
      batch->pending->fill(std::move(parsed));
    }
  }

  detail::HandOff<std::shared_ptr<Pending>, kWaiting> in_order_;
  detail::HandOff<Unparsed, kWaiting> unparsed_;
  const SegmentSource::Preparer& prepare_;
  Result<void> outcome_;  // the reading thread's, until it has closed `in_order_`
  // Last, so that they start once the rest is built and are joined (after
  // the destructor's stops) before the rest goes.
  std::jthread reading_;
  std::array<std::jthread, kParsers> parsing_;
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
    return reader_.for_each_entry([&handler](StoredEntry stored) -> Result<void> {
      return handler(stored.entry_id, stored.entry);
    });
  }
  // The building phases read here, ahead of their writer.
  vorlane_model::error::Result<void> for_each_prepared(
      const Preparer& prepare, const PreparedHandler& handler) const override {
    ReadAhead ahead(reader_, prepare);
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
