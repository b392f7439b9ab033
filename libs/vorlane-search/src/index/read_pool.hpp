#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/search/search_page.hpp"
#include "vorlane_storage/sqlite/connection.hpp"
#include "vorlane_storage/sqlite/tokenizer.hpp"

namespace vorlane_search::index {

// One read-only connection on `search.sqlite` with what a search would
// otherwise set up anew each time: the `selected_pairs` table (kept for the
// connection's lifetime and refilled only when the scope changes), the
// full-text tokenizer, the grouping function and every statement, prepared
// once. One search uses it at a time.
class Reader {
 public:
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<Reader>> open(
      const std::filesystem::path& path);

  [[nodiscard]] vorlane_storage::sqlite::Connection& connection() { return connection_; }
  [[nodiscard]] const vorlane_storage::sqlite::Tokenizer& tokenizer() const { return tokenizer_; }

  // Resets a statement (clearing its bindings) when its use ends, so that
  // no statement keeps the connection's read snapshot past the search.
  struct ResetOnRelease {
    void operator()(vorlane_storage::sqlite::Statement* statement) const { statement->reset(); }
  };
  using StatementUse = std::unique_ptr<vorlane_storage::sqlite::Statement, ResetOnRelease>;

  // The statement of `sql`, prepared on its first use on this connection.
  [[nodiscard]] vorlane_model::error::Result<StatementUse> statement(const std::string& sql);

  // A deferred read transaction through statements prepared once; ended
  // (or, when ending fails, the reader marked unusable) when it goes.
  class ReadTransaction {
   public:
    explicit ReadTransaction(Reader& reader) : reader_(&reader) {}
    ReadTransaction(ReadTransaction&& other) noexcept
        : reader_(std::exchange(other.reader_, nullptr)) {}
    ReadTransaction& operator=(ReadTransaction&&) = delete;
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    ~ReadTransaction();

   private:
    Reader* reader_;
  };
  [[nodiscard]] vorlane_model::error::Result<ReadTransaction> begin_read();

  // Makes `selected_pairs` hold exactly `pairs` (dictionary id, version).
  using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
  [[nodiscard]] vorlane_model::error::Result<void> select(const Pairs& pairs);

  // Registers `vorlane_headword_key` the first time a search groups.
  [[nodiscard]] vorlane_model::error::Result<void> enable_grouping();

  // The readiness of the selected versions, cached for one index revision
  // of one generation (every change of a segment flag raises the revision).
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::search::SearchReadiness> readiness(
      const std::string& generation, std::uint64_t revision, std::uint32_t selected);

  // A selected version whose headword segment is ready, with the title its
  // documents carry: one build writes all of a segment's documents, with
  // one title.
  struct ReadySegment {
    std::string dictionary_id;
    std::string version;
    std::string title;
  };
  // The ready segments of the selected versions of a generation. A page
  // looks up every row's segment, so they are found by a hash of
  // (dictionary id, version) in a table at most half full.
  class ReadySegments {
   public:
    explicit ReadySegments(std::vector<ReadySegment> segments);
    // The segment of (dictionary id, version); none when it is not ready or
    // not selected.
    [[nodiscard]] const ReadySegment* find(std::string_view dictionary_id,
                                           std::string_view version) const;

   private:
    static std::size_t hash(std::string_view dictionary_id, std::string_view version);

    std::vector<ReadySegment> segments_;
    std::vector<std::int32_t> slots_;  // index into segments_, -1 for none
  };
  // Cached like the readiness; valid until the next call or `select`.
  [[nodiscard]] vorlane_model::error::Result<const ReadySegments*> headword_ready_segments(
      const std::string& generation, std::uint64_t revision);

  // False after a failure that may have left the connection in a state a
  // later search should not inherit.
  [[nodiscard]] bool reusable() const { return reusable_; }
  void mark_unusable() { reusable_ = false; }

 private:
  Reader(vorlane_storage::sqlite::Connection connection,
         vorlane_storage::sqlite::Tokenizer tokenizer)
      : connection_(std::move(connection)), tokenizer_(std::move(tokenizer)) {}

  struct ReadinessEntry {
    std::string generation;
    std::uint64_t revision = 0;
    vorlane_model::search::SearchReadiness readiness;
  };

  // Declared first so that statements and the tokenizer go before it.
  vorlane_storage::sqlite::Connection connection_;
  vorlane_storage::sqlite::Tokenizer tokenizer_;
  std::unordered_map<std::string, vorlane_storage::sqlite::Statement> statements_;
  std::optional<std::vector<std::pair<std::string, std::string>>> selected_;
  std::optional<ReadinessEntry> readiness_;
  struct ReadySegmentsEntry {
    std::string generation;
    std::uint64_t revision = 0;
    ReadySegments segments;
  };
  std::optional<ReadySegmentsEntry> ready_segments_;
  bool grouping_ = false;
  bool reusable_ = true;
};

// A few idle readers kept for the next searches; a search takes one (or
// opens a new one when none is idle) and gives it back when done. Only the
// pool's own mutex is taken, never the index writer's.
class ReadPool {
 public:
  class Lease;

  explicit ReadPool(std::filesystem::path path) : path_(std::move(path)) {}

  [[nodiscard]] vorlane_model::error::Result<Lease> acquire();

  // Whether searches may answer from the precomputed rankings (on by
  // default; the tests turn it off to get the direct query's pages), and
  // how many full-text parts they answered that way.
  void set_rankings_enabled(bool enabled) { rankings_enabled_.store(enabled); }
  [[nodiscard]] bool rankings_enabled() const { return rankings_enabled_.load(); }
  void count_ranked_page() { ranked_pages_.fetch_add(1); }
  [[nodiscard]] std::uint64_t ranked_pages() const { return ranked_pages_.load(); }
  // Whether searches of several common words intersect the words' stored
  // lists (on by default; the tests turn it off to get the pages of the
  // path without them), and in how many segments they did.
  void set_posting_lists_enabled(bool enabled) { posting_lists_enabled_.store(enabled); }
  [[nodiscard]] bool posting_lists_enabled() const { return posting_lists_enabled_.load(); }
  void count_listed_segments(std::uint64_t count) { listed_segments_.fetch_add(count); }
  [[nodiscard]] std::uint64_t listed_segments() const { return listed_segments_.load(); }
  // Whether a page of headword rows alone is read by walking the key index
  // (on by default; the tests turn it off to get the direct query's pages).
  void set_headword_walk_enabled(bool enabled) { headword_walk_enabled_.store(enabled); }
  [[nodiscard]] bool headword_walk_enabled() const { return headword_walk_enabled_.load(); }

 private:
  void give_back(std::unique_ptr<Reader> reader);

  static constexpr std::size_t kMaxIdle = 4;
  std::filesystem::path path_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Reader>> idle_;  // guarded by mutex_
  std::atomic<bool> rankings_enabled_{true};
  std::atomic<std::uint64_t> ranked_pages_{0};
  std::atomic<bool> headword_walk_enabled_{true};
  std::atomic<bool> posting_lists_enabled_{true};
  std::atomic<std::uint64_t> listed_segments_{0};
};

// A reader taken from the pool; returned to it on destruction when still
// reusable, closed otherwise.
class ReadPool::Lease {
 public:
  Lease(ReadPool& pool, std::unique_ptr<Reader> reader)
      : pool_(&pool), reader_(std::move(reader)) {}
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&&) = delete;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease();

  Reader& operator*() const { return *reader_; }
  Reader* operator->() const { return reader_.get(); }

 private:
  ReadPool* pool_;
  std::unique_ptr<Reader> reader_;
};

}  // namespace vorlane_search::index
