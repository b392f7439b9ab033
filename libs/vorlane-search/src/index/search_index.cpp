#include "vorlane_search/index/search_index.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "index/full_text_carry.hpp"
#include "index/index_store.hpp"
#include "index/kept_rankings.hpp"
#include "index/log_copier.hpp"
#include "index/ranking_build.hpp"
#include "index/ranking_functions.hpp"
#include "index/read_pool.hpp"
#include "index/schema.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_storage/database.hpp"
#include "vorlane_storage/sqlite/transaction.hpp"

namespace vorlane_search::index {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_storage::in_transaction;
using vorlane_storage::sqlite::Connection;
using vorlane_storage::sqlite::OpenOptions;

namespace {

constexpr const char* kIndexFile = "search.sqlite";
constexpr const char* kTypoFile = "search-assist.sqlite";

Result<void> create_folder(const std::filesystem::path& folder) {
  return vorlane_model::fs::create_folders(folder, 0777);
}

// Version 0 gets the whole schema, version 1 the ranking tables (already
// keyed as version 5 keys them), version 2 the posting lists, versions 2
// and 3 the term counts keyed by segment, versions 1 to 3 the headword keys
// without a rowid and versions 2 to 4 the kept matches one row per group,
// all in one transaction.
Result<void> migrate(Connection& connection) {
  VORLANE_ASSIGN_OR_RETURN(auto version, connection.query_int64("PRAGMA user_version"));
  if (version == detail::kIndexSchemaVersion) return {};
  // A file from a newer schema, say version 6, is refused untouched. The code differs from
  // "database_error", so open_recoverable hands this failure back instead of moving the file away.
  if (version < 0 || version > detail::kIndexSchemaVersion)
    return fail("unsupported_schema_version", "Версия поискового индекса не поддерживается");
  return in_transaction(connection, [&]() -> Result<void> {
    if (version == 0) VORLANE_TRY(connection.execute_batch(detail::kIndexSchema));
    if (version <= 1) VORLANE_TRY(connection.execute_batch(detail::kRankingSchema));
    if (version <= 1) VORLANE_TRY(connection.execute_batch(detail::kKeptRankingSchema));
    if (version <= 2) VORLANE_TRY(connection.execute_batch(detail::kPostingListSchema));
    // Version 1 is left out because kRankingSchema, run just above for it, already creates
    // ranking_terms keyed by segment. A file at version 3 runs this step, the headword step and
    // the move of kept matches, then gets its stamp.
    if (version == 2 || version == 3)
      VORLANE_TRY(connection.execute_batch(detail::kRankingTermsBySegment));
    // Version 0 is left out because kIndexSchema already creates headwords without a rowid.
    if (version >= 1 && version <= 3)
      VORLANE_TRY(connection.execute_batch(detail::kHeadwordsWithoutRowid));
    if (version >= 2) VORLANE_TRY(detail::move_kept_matches(connection));
    // SQLite keeps user_version in the database header, so it commits or rolls back with the
    // tables. A migration that fails midway leaves the old number, and the next open starts again
    // from it.
    return connection.execute_batch(detail::kIndexVersionStamp);
  });
}

Result<Connection> open_writer(const std::filesystem::path& path) {
  OpenOptions options;
  options.busy_timeout = vorlane_storage::sqlite::kBusyTimeout;
  VORLANE_ASSIGN_OR_RETURN(auto connection, Connection::open(path, options));
  // These run before migrate opens its transaction: inside one, SQLite ignores a change of
  // foreign_keys and refuses a switch to WAL.
  VORLANE_TRY(connection.execute_batch(detail::kIndexPragmas));
  // Building re-reads the pages FTS5 merges and the rankings it sorts; a
  // larger cache while a phase runs, handed back when it ends.
  VORLANE_TRY(connection.execute_batch(detail::kWriterCache));
  VORLANE_TRY(migrate(connection));
  // SQLite keeps registered functions per connection, not in the file, so each newly opened writer
  // has to register them again.
  VORLANE_TRY(detail::register_ranking_functions(connection));
  return connection;
}

// Whether the file reads as a sound database; any failure to tell counts as
// damage.
bool passes_quick_check(const std::filesystem::path& path) {
  // The connection never creates a file, so a missing database fails here instead of appearing as
  // an empty one that checks as "ok".
  auto connection = detail::open_read_only(path);
  if (!connection) return false;
  auto statement = connection->prepare("PRAGMA quick_check");
  if (!statement) return false;
  auto row = statement->step();
  // quick_check answers with the single row "ok" when it finds nothing wrong and with descriptions
  // of the problems otherwise, so the first row decides.
  return row && *row && statement->text(0) == "ok";
}

}  // namespace

namespace detail {

// An empty optional means that the generation has no row for this version; a segment whose phases
// are still unfinished is returned with its flags false. Callers can thus tell "never started"
// from "not ready".
Result<std::optional<SegmentRef>> segment(Connection& connection, const std::string& generation,
                                          const std::string& dictionary_id,
                                          const std::string& dictionary_version) {
  VORLANE_ASSIGN_OR_RETURN(
      auto statement, connection.prepare("SELECT headwords_ready,fts_ready FROM segments WHERE "
                                         "generation_id=?1 AND dictionary_id=?2 AND "
                                         "dictionary_version=?3"));
  VORLANE_TRY(statement.bind(1, generation));
  VORLANE_TRY(statement.bind(2, dictionary_id));
  VORLANE_TRY(statement.bind(3, dictionary_version));
  VORLANE_ASSIGN_OR_RETURN(bool found, statement.step());
  if (!found) return std::optional<SegmentRef>();
  return SegmentRef{generation, dictionary_id, dictionary_version, statement.int64(0) != 0,
                    statement.int64(1) != 0};
}

Result<std::string> active_generation(Connection& connection) {
  VORLANE_ASSIGN_OR_RETURN(
      auto statement, connection.prepare("SELECT active_generation FROM index_meta WHERE id=1"));
  VORLANE_ASSIGN_OR_RETURN(bool found, statement.step());
  // The schema inserts row 1 naming 'initial', so its absence is reported as an error and not as
  // an empty generation name.
  if (!found) return std::unexpected(vorlane_storage::sqlite::SqliteError{}.to_app_error());
  return statement.string(0);
}

// Readers cache readiness under a generation and a revision, so a change to segments has to raise
// it. The callers in this file do so inside the transaction of their deletions, so that rows and
// revision become visible together.
Result<void> bump(Connection& connection) {
  return connection.execute_batch("UPDATE index_meta SET revision=revision+1 WHERE id=1");
}

Result<Connection> open_read_only(const std::filesystem::path& path) {
  OpenOptions options;
  options.read_only = true;
  options.create = false;
  options.busy_timeout = vorlane_storage::sqlite::kBusyTimeout;
  return Connection::open(path, options);
}

Result<bool> file_exists(const std::filesystem::path& path) {
  return vorlane_model::fs::entry_exists(path);
}

Result<void> quarantine(const std::filesystem::path& file, std::string_view stem) {
  const auto recovery = file.parent_path() / "recovery";
  VORLANE_TRY(create_folder(recovery));
  // One id serves all three files, giving for example search-<id>.sqlite-wal beside
  // search-<id>.sqlite. SQLite finds a log by its database's name, so the moved set still belongs
  // together.
  const std::string id = vorlane_model::id::new_uuid_v4_text();
  // The companions go first: a log left beside a fresh database would be
  // replayed into it, while a database left behind is still damaged and is
  // moved by the next recovery.
  for (std::string_view suffix : {"-wal", "-shm", ""}) {
    std::filesystem::path from = file;
    // += appends to the file name itself; / would look for the suffix inside a folder named after
    // the database.
    from += std::string(suffix);
    VORLANE_ASSIGN_OR_RETURN(bool present, file_exists(from));
    if (!present) continue;
    vorlane_model::fs::step("quarantine-move" + std::string(suffix));
    auto to = recovery / (std::string(stem) + "-" + id + ".sqlite" + std::string(suffix));
    VORLANE_TRY(vorlane_model::fs::rename_exclusive(from, to));
  }
  return {};
}

}  // namespace detail

// The parameter is moved into index_path_, so typo_path_ and read_pool_ read the member. Members
// are initialized in declaration order, which means index_path_ must stay declared before both.
SearchIndex::SearchIndex(std::filesystem::path index_path, Connection writer)
    : index_path_(std::move(index_path)),
      typo_path_(index_path_.parent_path() / kTypoFile),
      leases_(std::make_shared<LeaseTable>()),
      read_pool_(std::make_shared<ReadPool>(index_path_)),
      writer_(std::move(writer)) {}

// The pooled readers and the log copier close before the writer: only the
// last connection to close checkpoints the write-ahead log and removes it,
// and a read-only one cannot. Left behind, the log is read back whole at the
// next open and every page read looks through it. A copier still copying
// stops after its copy; the writer's close copies the rest.
SearchIndex::~SearchIndex() {
  // The destructor's body runs before members are destroyed, so writer_ is still open during both
  // resets and closes after them.
  copier_.reset();
  read_pool_.reset();
}

Result<std::shared_ptr<SearchIndex>> SearchIndex::open(const std::filesystem::path& folder) {
  VORLANE_TRY(create_folder(folder));
  std::error_code error;
  // Read connections are opened from this path long after this call, so it must not depend on the
  // process's current folder.
  auto absolute = std::filesystem::absolute(folder, error);
  if (error) return std::unexpected(vorlane_model::error::AppError(error));
  auto path = absolute / kIndexFile;
  VORLANE_ASSIGN_OR_RETURN(auto writer, open_writer(path));
  return std::shared_ptr<SearchIndex>(new SearchIndex(std::move(path), std::move(writer)));
}

Result<std::shared_ptr<SearchIndex>> SearchIndex::open_recoverable(
    const std::filesystem::path& folder) {
  auto opened = open(folder);
  if (opened || opened.error().code != "database_error") return opened;
  std::error_code error;
  auto path = std::filesystem::absolute(folder, error) / kIndexFile;
  if (error) return std::unexpected(vorlane_model::error::AppError(error));
  // A sound file that failed to open (a lock, a full temp folder) keeps its
  // data; only damage justifies starting over.
  if (passes_quick_check(path)) return opened;
  // The failed open and the check have both dropped their connections by now, so neither still
  // holds the files being moved.
  VORLANE_TRY(detail::quarantine(path, "search"));
  // The folder now has no database, so this creates an empty index at the current schema. A second
  // failure is returned as it is, with no further recovery.
  return open(folder);
}

// No writer lock is needed: under WAL a reader sees the last committed state while a write is
// under way.
Result<Connection> SearchIndex::read_connection() const {
  return detail::open_read_only(index_path_);
}

// The new generation is not searched as the active one until activation. Cleanup chooses by the
// active generation's name and not by state, so one still being built survives a cleanup only
// while it is leased.
Result<std::string> SearchIndex::begin_generation() {
  std::string id = vorlane_model::id::new_uuid_v4_text();
  std::lock_guard lock(writer_mutex_);
  VORLANE_ASSIGN_OR_RETURN(
      auto insert,
      writer_.prepare("INSERT INTO generations(generation_id,state) VALUES(?1,'building')"));
  VORLANE_TRY(insert.bind(1, id));
  VORLANE_TRY(insert.run());
  return id;
}

GenerationLease SearchIndex::lease_generation(std::string generation) const {
  return GenerationLease(std::move(generation), leases_);
}

Result<std::string> SearchIndex::active_generation() const {
  VORLANE_ASSIGN_OR_RETURN(auto connection, read_connection());
  return detail::active_generation(connection);
}

Result<void> SearchIndex::activate_complete_generation(const std::string& generation,
                                                       std::span<const VersionKey> expected) {
  std::lock_guard lock(writer_mutex_);
  std::vector<VersionKey> complete;
  {
    VORLANE_ASSIGN_OR_RETURN(
        auto statement,
        writer_.prepare("SELECT dictionary_id,dictionary_version FROM segments WHERE "
                        "generation_id=?1 AND headwords_ready=1 AND fts_ready=1 "
                        "ORDER BY dictionary_id,dictionary_version"));
    VORLANE_TRY(statement.bind(1, generation));
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, statement.step());
      if (!row) break;
      complete.push_back({statement.string(0), statement.string(1)});
    }
  }
  std::vector<VersionKey> wanted(expected.begin(), expected.end());
  // SQLite's default text order compares bytes, as std::string does, so both lists end up in the
  // same order and can be compared directly.
  std::sort(wanted.begin(), wanted.end(), [](const VersionKey& a, const VersionKey& b) {
    return std::tie(a.dictionary_id, a.dictionary_version) <
           std::tie(b.dictionary_id, b.dictionary_version);
  });
  // The lists must match exactly: a missing version, an extra ready one or a duplicate in
  // `expected` all fail, since the segments' primary key allows each version once.
  if (wanted != complete)
    return fail("incomplete_index", "Поколение не содержит все версии библиотеки");

  return in_transaction(writer_, [&]() -> Result<void> {
    // The comparison above saw only ready segments. If A is expected and ready while B is
    // unexpected and half built, the lists match, yet this count is 1 and activation is refused.
    VORLANE_ASSIGN_OR_RETURN(
        auto unfinished, writer_.prepare("SELECT count(*) FROM segments WHERE generation_id=?1 AND "
                                         "(headwords_ready=0 OR fts_ready=0)"));
    VORLANE_TRY(unfinished.bind(1, generation));
    VORLANE_TRY(unfinished.step());
    if (unfinished.int64(0) > 0)
      return fail("incomplete_index", "Поколение содержит незавершённые сегменты");
    // One update covers every generation, so the previously active one turns inactive in the same
    // step. Its rows stay until a cleanup removes them.
    VORLANE_ASSIGN_OR_RETURN(
        auto states,
        writer_.prepare("UPDATE generations SET state=CASE WHEN generation_id=?1 THEN 'active' "
                        "ELSE 'inactive' END"));
    VORLANE_TRY(states.bind(1, generation));
    VORLANE_TRY(states.run());
    VORLANE_ASSIGN_OR_RETURN(
        auto meta,
        writer_.prepare(
            "UPDATE index_meta SET active_generation=?1,revision=revision+1 WHERE id=1"));
    VORLANE_TRY(meta.bind(1, generation));
    return meta.run();
  });
}

Result<std::size_t> SearchIndex::cleanup_generations() {
  std::lock_guard writer_lock(writer_mutex_);
  // Held until the transaction ends, so no lease can be taken between the check of a generation
  // and its deletion. Code needing both mutexes must take the writer's first, as here, or the two
  // could deadlock.
  std::lock_guard lease_lock(leases_->mutex());
  carry_.reset();  // its documents may go
  std::vector<std::string> candidates;
  {
    VORLANE_ASSIGN_OR_RETURN(
        auto statement,
        writer_.prepare("SELECT generation_id FROM generations WHERE generation_id<>"
                        "(SELECT active_generation FROM index_meta WHERE id=1)"));
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, statement.step());
      if (!row) break;
      candidates.push_back(statement.string(0));
    }
  }
  return in_transaction(writer_, [&]() -> Result<std::size_t> {
    // The order matters: full-text rows are found through documents, so they go before them, and
    // segments refer to generations, so they go before those. Headword keys follow their documents
    // through the cascade.
    static constexpr const char* kDeletions[] = {
        "DELETE FROM fulltext WHERE rowid IN (SELECT id FROM documents WHERE generation_id=?1)",
        "DELETE FROM documents WHERE generation_id=?1",
        "DELETE FROM segments WHERE generation_id=?1",
        "DELETE FROM generations WHERE generation_id=?1",
    };
    std::size_t removed = 0;
    for (const auto& generation : candidates) {
      // A leased generation is passed over, not waited for; it remains a candidate for the next
      // cleanup.
      if (leases_->leased_locked(generation)) continue;
      VORLANE_TRY(detail::delete_generation_rankings(writer_, generation));
      for (const char* sql : kDeletions) {
        VORLANE_ASSIGN_OR_RETURN(auto statement, writer_.prepare(sql));
        VORLANE_TRY(statement.bind(1, generation));
        VORLANE_TRY(statement.run());
      }
      ++removed;
    }
    // With nothing removed the revision stays, and readers keep what they have cached.
    if (removed > 0) VORLANE_TRY(detail::bump(writer_));
    return removed;
  });
}

// Removes the version from every generation, the active one included, and does not consult leases.
Result<void> SearchIndex::remove_version(const std::string& dictionary_id,
                                         const std::string& dictionary_version) {
  std::lock_guard lock(writer_mutex_);
  carry_.reset();  // its documents may go
  return in_transaction(writer_, [&]() -> Result<void> {
    // Naming the generations in the documents deletion lets SQLite seek in the indexes that begin
    // with generation_id, where the dictionary columns alone would not match an index prefix.
    static constexpr const char* kDeletions[] = {
        "DELETE FROM fulltext WHERE rowid IN (SELECT id FROM documents WHERE dictionary_id=?1 "
        "AND dictionary_version=?2)",
        "DELETE FROM documents WHERE generation_id IN (SELECT generation_id FROM generations) AND "
        "dictionary_id=?1 AND dictionary_version=?2",
        "DELETE FROM segments WHERE dictionary_id=?1 AND dictionary_version=?2",
    };
    VORLANE_TRY(detail::delete_version_rankings(writer_, dictionary_id, dictionary_version));
    for (const char* sql : kDeletions) {
      VORLANE_ASSIGN_OR_RETURN(auto statement, writer_.prepare(sql));
      VORLANE_TRY(statement.bind(1, dictionary_id));
      VORLANE_TRY(statement.bind(2, dictionary_version));
      VORLANE_TRY(statement.run());
    }
    return detail::bump(writer_);
  });
}

Result<std::optional<SegmentRef>> SearchIndex::segment_status(
    const std::string& generation, const std::string& dictionary_id,
    const std::string& dictionary_version) const {
  VORLANE_ASSIGN_OR_RETURN(auto connection, read_connection());
  return detail::segment(connection, generation, dictionary_id, dictionary_version);
}

}  // namespace vorlane_search::index
