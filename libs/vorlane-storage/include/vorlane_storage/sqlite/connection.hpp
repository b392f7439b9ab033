#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "vorlane_storage/sqlite/sqlite_error.hpp"
#include "vorlane_storage/sqlite/statement.hpp"

struct sqlite3;

namespace vorlane_storage::sqlite {

// The standard busy time-out of the layer.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

struct OpenOptions {
  bool read_only = false;
  // Create the file when it is missing (read-write only).
  bool create = true;
  // 0 leaves SQLite's default (no waiting at all).
  std::chrono::milliseconds busy_timeout = kBusyTimeout;
  // Read-only files that nobody changes any more (a published package):
  // SQLite then takes no locks and never creates a journal, -wal or -shm
  // file beside the database, whatever its journal mode.
  bool immutable = false;
};

class StatementCache;

// A statement taken from a connection's cache: used like a statement, and
// reset and handed back to the cache when it goes out of scope (finalised
// instead when the connection is gone by then).
class CachedStatement : public Statement {
 public:
  CachedStatement(CachedStatement&&) noexcept = default;
  CachedStatement& operator=(CachedStatement&&) = delete;
  ~CachedStatement();

 private:
  friend class Connection;
  CachedStatement(Statement statement, std::weak_ptr<StatementCache> cache, std::string_view sql)
      : Statement(std::move(statement)), cache_(std::move(cache)), sql_(sql) {}
  std::weak_ptr<StatementCache> cache_;
  std::string_view sql_;  // the caller's text, a literal
};

// One SQLite connection. Opened without SQLite's own mutex: a connection has
// one owner at a time, who serialises its use (it may move between threads).
// Paths must be absolute, so that no file name is ever read as a URI, and may
// not hold a NUL byte.
class Connection {
 public:
  [[nodiscard]] static DbResult<Connection> open(const std::filesystem::path& path,
                                                 const OpenOptions& options = {});
  // A private in-memory database, for scratch work.
  [[nodiscard]] static DbResult<Connection> open_in_memory();

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs every statement of `sql` in turn; rows are discarded.
  [[nodiscard]] DbResult<void> execute_batch(std::string_view sql);
  [[nodiscard]] DbResult<Statement> prepare(std::string_view sql);
  // The same statement again without parsing it again: for statements run
  // over and over. `sql` must outlive the connection (a literal).
  [[nodiscard]] DbResult<CachedStatement> prepare_cached(std::string_view sql);

  // The single integer of a one-row, one-column query (a pragma, a count).
  [[nodiscard]] DbResult<std::int64_t> query_int64(std::string_view sql);

  [[nodiscard]] bool autocommit() const;
  [[nodiscard]] std::int64_t changes() const;
  [[nodiscard]] std::int64_t last_insert_rowid() const;

  // Closes the connection now and reports a failure (finalising statements
  // first is the caller's job). The destructor closes quietly.
  [[nodiscard]] DbResult<void> close();

  [[nodiscard]] sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db);
  static DbResult<Connection> open_handle(const char* name, int flags);
  sqlite3* db_ = nullptr;
  std::shared_ptr<StatementCache> cache_;
};

// The error of the connection's last failed call.
SqliteError last_error(sqlite3* db, int code);

}  // namespace vorlane_storage::sqlite
