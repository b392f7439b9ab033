/*
 * Wraps an SQLite handle: opens it, prepares and runs statements, and turns SQLite's codes into
 * error results. The connection owns the handle and a cache of idle statements. prepare_cached
 * takes a statement out of the cache or prepares a new one, and the destructor of CachedStatement
 * puts it back if the connection still exists. The cache is released before the handle is closed.
 * After a close or a move the connection has no cache, so prepare_cached must not be called on it.
 */
#include "vorlane_storage/sqlite/connection.hpp"

#include <sqlite3.h>

#include <climits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorlane_storage::sqlite {

// The handle's extended code is used only if its low byte, the primary code, agrees with the given
// code: 2067 & 0xff is 19, so it refines a 19. Otherwise it belongs to some other call and the
// given code stands.
SqliteError last_error(sqlite3* db, int code) {
  int extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
  if ((extended & 0xff) != (code & 0xff)) extended = code;
  std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return SqliteError{extended, std::move(detail)};
}

namespace {

// "file:" and the absolute path with every byte but the unreserved ones and
// the separator percent-encoded, so neither "?" nor "#" nor "%" in a name
// can change what is opened.
std::string immutable_uri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  // Works on unsigned bytes, so both halves index kHex within 0 to 15. A space, 0x20, becomes %20.
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
      continue;
    }
    uri += '%';
    uri += kHex[c >> 4];
    uri += kHex[c & 0xf];
  }
  return uri + "?immutable=1";
}

}  // namespace

// Idle prepared statements by their SQL text. Small: a store runs a few
// dozen distinct statements.
class StatementCache {
 public:
  std::optional<Statement> take(std::string_view sql) {
    auto found = idle_.find(sql);
    if (found == idle_.end() || found->second.empty()) return std::nullopt;
    // The statement leaves the list while in use, so two callers never work with the same one.
    Statement statement = std::move(found->second.back());
    found->second.pop_back();
    return statement;
  }
  void give_back(std::string_view sql, Statement statement) {
    auto& idle = idle_[sql];
    // With four already idle, a further one is not kept and ends with this call.
    if (idle.size() < kMaxIdlePerStatement) idle.push_back(std::move(statement));
  }

 private:
  static constexpr std::size_t kMaxIdlePerStatement = 4;
  // The keys are views, not copies: SQL given to prepare_cached must outlive the cache, as string
  // literals do.
  std::unordered_map<std::string_view, std::vector<Statement>> idle_;
};

// A null handle means the statement was moved away. The cache is held weakly, so a statement that
// outlives its connection finds none and is not put back.
CachedStatement::~CachedStatement() {
  if (handle() == nullptr) return;
  auto cache = cache_.lock();
  if (!cache) return;
  // Ends the query before the statement goes idle; a half-read one would keep its read transaction
  // open.
  reset();
  cache->give_back(sql_, std::move(static_cast<Statement&>(*this)));
}

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

DbResult<CachedStatement> Connection::prepare_cached(std::string_view sql) {
  if (auto idle = cache_->take(sql)) return CachedStatement(std::move(*idle), cache_, sql);
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  return CachedStatement(std::move(*statement), cache_, sql);
}

DbResult<Connection> Connection::open(const std::filesystem::path& path,
                                      const OpenOptions& options) {
  const std::string& name = path.native();
  // SQLite takes a C string and would stop at the NUL, opening a different, shorter name.
  if (name.find('\0') != std::string::npos) return sql_fail(SQLITE_MISUSE, "path holds a NUL byte");
  // An absolute name starts with a slash and so is never taken as a URI,
  // whatever the library's URI setting.
  if (!path.is_absolute()) return sql_fail(SQLITE_CANTOPEN, "path is not absolute");

  if (options.immutable && !options.read_only)
    return sql_fail(SQLITE_MISUSE, "an immutable database opens read-only");

  int flags = SQLITE_OPEN_NOMUTEX;
  if (options.read_only) {
    flags |= SQLITE_OPEN_READONLY;
  } else {
    flags |= SQLITE_OPEN_READWRITE;
    if (options.create) flags |= SQLITE_OPEN_CREATE;
  }
  std::string uri;
  if (options.immutable) {
    // The flag exists only as a URI parameter; the encoded name keeps every
    // byte of the path from being read as URI syntax.
    uri = immutable_uri(name);
    flags |= SQLITE_OPEN_URI;
  }
  auto connection = open_handle(options.immutable ? uri.c_str() : name.c_str(), flags);
  if (!connection) return connection;
  if (options.busy_timeout.count() > 0) {
    auto ms = options.busy_timeout.count();
    int rc = sqlite3_busy_timeout(connection->db_, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
    if (rc != SQLITE_OK) return std::unexpected(last_error(connection->db_, rc));
  }
  return connection;
}

DbResult<Connection> Connection::open_in_memory() {
  return open_handle(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
}

DbResult<Connection> Connection::open_handle(const char* name, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name, &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails. The message is copied from it
    // first, then the handle is closed.
    SqliteError error = last_error(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The idle statements must go before their handle, or its close would be put off.
    cache_.reset();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() {
  cache_.reset();
  // close_v2 defers the close until the last statement is finalised, so an
  // outliving statement cannot leave a dangling handle.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

// Unlike the destructor this reports a failure, for instance when a statement is still in use. The
// handle is then given up to close_v2, so the connection is closed for its owner either way and a
// second call succeeds.
DbResult<void> Connection::close() {
  if (db_ == nullptr) return {};
  cache_.reset();
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) {
    SqliteError error = last_error(db_, rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return std::unexpected(std::move(error));
  }
  db_ = nullptr;
  return {};
}

DbResult<void> Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a NUL-terminated text.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  // The message is freed unread, since last_error takes the text from the handle.
  sqlite3_free(message);
  if (rc != SQLITE_OK) return std::unexpected(last_error(db_, rc));
  return {};
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  if (sql.size() > INT_MAX) return sql_fail(SQLITE_TOOBIG, "statement too long");
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(last_error(db_, rc));
  // SQLite reports success but gives no statement for a text that is blank or only a comment.
  if (stmt == nullptr) return sql_fail(SQLITE_MISUSE, "empty statement");
  // Takes ownership before the rest is examined, so that a refusal below does not leak the
  // statement.
  Statement statement(stmt);
  // For "SELECT 1; SELECT 2" the rest is " SELECT 2" and the text is refused; trailing blanks and
  // semicolons pass, a trailing comment does not.
  std::string_view rest(tail, sql.data() + sql.size() - tail);
  if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos)
    return sql_fail(SQLITE_MISUSE, "more than one statement");
  return statement;
}

// Reads the first column of the first row and ignores further rows; a query without rows is an
// error, not a zero.
DbResult<std::int64_t> Connection::query_int64(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return sql_fail(SQLITE_MISUSE, "query returned no row");
  return statement->int64(0);
}

bool Connection::autocommit() const {
  return sqlite3_get_autocommit(db_) != 0;
}

std::int64_t Connection::changes() const {
  return sqlite3_changes64(db_);
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}

}  // namespace vorlane_storage::sqlite
