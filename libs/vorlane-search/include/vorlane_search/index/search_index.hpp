#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_search/index/generation_lease.hpp"
#include "vorlane_search/index/segment_ref.hpp"
#include "vorlane_search/index/segment_source.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_storage::catalog {
struct CatalogSnapshot;
}
namespace vorlane_storage::package {
class PackageReader;
}
namespace vorlane_model::search {
struct SearchAssistance;
}

namespace vorlane_search::index {

class ReadPool;
namespace detail {
class FullTextCarry;
class LogCopier;
}  // namespace detail

// Progress of a building phase in articles (done, total); an error stops the
// phase with that error.
using ProgressCallback =
    std::function<vorlane_model::error::Result<void>(std::uint64_t done, std::uint64_t total)>;

// The search index of one profile: `search.sqlite` (generations, segments,
// documents, headword keys, full-text rows) and, beside it, the typo index
// `search-assist.sqlite`.
//
// Shared by all of the engine's threads; every operation may be called from
// any of them. Writes and segment building run on the one writer connection
// under `writer_mutex_`; reads open connections of their own and never wait
// for it. Lock order: `writer_mutex_` before the lease table's mutex; the
// read pool's mutex is taken alone.
class SearchIndex {
 public:
  // Creates the folder when missing and opens (creating) `search.sqlite`.
  // `unsupported_schema_version` for a file of another schema version.
  [[nodiscard]] static vorlane_model::error::Result<std::shared_ptr<SearchIndex>> open(
      const std::filesystem::path& folder);
  // As `open`, but a damaged file is moved to `recovery/` with its -wal and
  // -shm files and replaced by an empty index.
  [[nodiscard]] static vorlane_model::error::Result<std::shared_ptr<SearchIndex>> open_recoverable(
      const std::filesystem::path& folder);

  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;
  ~SearchIndex();

  // A fresh read-only connection on `search.sqlite` (5 s busy time-out).
  [[nodiscard]] vorlane_model::error::Result<vorlane_storage::sqlite::Connection> read_connection()
      const;
  // The read connections that searches reuse, each with its statements
  // prepared once; they never touch the writer mutex.
  [[nodiscard]] ReadPool& read_pool() const { return *read_pool_; }

  [[nodiscard]] vorlane_model::error::Result<std::string> begin_generation();
  [[nodiscard]] GenerationLease lease_generation(std::string generation) const;
  [[nodiscard]] vorlane_model::error::Result<std::string> active_generation() const;
  // Makes the generation active once its complete segments are exactly
  // `expected` (any order) and none of its segments is unfinished; fails with
  // `incomplete_index` otherwise.
  [[nodiscard]] vorlane_model::error::Result<void> activate_complete_generation(
      const std::string& generation, std::span<const VersionKey> expected);
  // Removes every generation other than the active one that nobody leases;
  // must not run while a generation is being built. Returns how many went.
  [[nodiscard]] vorlane_model::error::Result<std::size_t> cleanup_generations();
  [[nodiscard]] vorlane_model::error::Result<void> remove_version(
      const std::string& dictionary_id, const std::string& dictionary_version);
  [[nodiscard]] vorlane_model::error::Result<std::optional<SegmentRef>> segment_status(
      const std::string& generation, const std::string& dictionary_id,
      const std::string& dictionary_version) const;

  // The headword phase of one version's segment: documents and headword keys.
  [[nodiscard]] vorlane_model::error::Result<SegmentRef> prepare_headwords_with_progress(
      vorlane_storage::package::PackageReader& package, std::string generation,
      const vorlane_model::import::CancelToken& cancel, const ProgressCallback& progress);
  // The full-text phase; `headwords_not_ready` before the headword phase.
  [[nodiscard]] vorlane_model::error::Result<SegmentRef> prepare_fulltext_with_progress(
      vorlane_storage::package::PackageReader& package, std::string generation,
      const vorlane_model::import::CancelToken& cancel, const ProgressCallback& progress);

  // Articles per write transaction of a building phase: the most a failure
  // loses (a phase run again starts clean anyway) and the step in which
  // readers see a segment grow. Large batches let SQLite and FTS5 write each
  // page once for many thousands of articles: the headword keys land all
  // over an index that spans the library, and every commit wrote each page
  // they touched again. Progress is reported at least every
  // `kProgressArticles`, whatever the batch.
  static constexpr std::uint64_t kDefaultBuildBatch = 131072;
  static constexpr std::uint64_t kProgressArticles = 8192;
  // Takes effect from the next phase on; 0 counts as 1.
  void set_build_batch(std::uint64_t articles);

  enum class Phase { headwords, full_text };
  // Both phases over any source of articles (the package reader above is
  // one).
  [[nodiscard]] vorlane_model::error::Result<SegmentRef> prepare(
      const SegmentSource& source, std::string generation, Phase phase,
      const vorlane_model::import::CancelToken& cancel, const ProgressCallback& progress);

  // Brings the typo index in line with the active generation and the
  // snapshot's versions; resumes interrupted scans. Only the typo thread
  // calls it.
  [[nodiscard]] vorlane_model::error::Result<void> refresh_typo_index(
      const vorlane_storage::catalog::CatalogSnapshot& snapshot,
      const vorlane_model::import::CancelToken& cancel);
  [[nodiscard]] vorlane_model::error::Result<void> refresh_typo_index(
      std::span<const VersionKey> versions, const vorlane_model::import::CancelToken& cancel);
  // Up to three one-edit corrections of `query`; never fails: a read error
  // gives status `unavailable` and asks the next refresh to check the file.
  [[nodiscard]] vorlane_model::search::SearchAssistance typo_suggestions(
      const std::string& generation, std::span<const VersionKey> versions,
      std::size_t expected_count, std::string_view query,
      const vorlane_model::import::CancelToken& cancel) const;

  [[nodiscard]] const std::filesystem::path& index_path() const { return index_path_; }
  [[nodiscard]] const std::filesystem::path& typo_path() const { return typo_path_; }

 private:
  SearchIndex(std::filesystem::path index_path, vorlane_storage::sqlite::Connection writer);
  [[nodiscard]] vorlane_model::error::Result<void> refresh_typo_at(
      std::span<const VersionKey> versions, const vorlane_model::import::CancelToken& cancel);
  // Holds a log copier for a phase: an earlier phase's while it still
  // copies, else a new one; false when none could start.
  bool take_log_copier();

  std::filesystem::path index_path_;
  std::filesystem::path typo_path_;
  std::shared_ptr<LeaseTable> leases_;
  std::shared_ptr<ReadPool> read_pool_;
  std::mutex writer_mutex_;
  vorlane_storage::sqlite::Connection writer_;      // guarded by writer_mutex_
  std::uint64_t build_batch_ = kDefaultBuildBatch;  // guarded by writer_mutex_
  // What the last headword phase gathered for its full-text phase; guarded
  // by writer_mutex_.
  std::unique_ptr<detail::FullTextCarry> carry_;
  // Copies the log into the database during phases and after them until it
  // has copied everything; guarded by writer_mutex_.
  std::unique_ptr<detail::LogCopier> copier_;
  // Set by a search whose typo read failed; taken by the next refresh.
  mutable std::atomic<bool> typo_check_requested_{false};
  // The last refresh ended with an error other than cancellation.
  std::atomic<bool> typo_refresh_failed_{false};
};

}  // namespace vorlane_search::index
