/*
 * Holds an open transaction as an object that rolls back on destruction unless commit succeeded. A
 * null connection_ marks one that has ended or been moved from.
 */
#include "vorlane_storage/sqlite/transaction.hpp"

#include <sqlite3.h>

#include <utility>

namespace vorlane_storage::sqlite {

DbResult<Transaction> Transaction::begin(Connection& connection, Kind kind) {
  auto begun =
      connection.execute_batch(kind == Kind::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (!begun) return std::unexpected(begun.error());
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  roll_back_if_open();
}

void Transaction::roll_back_if_open() {
  if (connection_ == nullptr) return;
  // Some errors make SQLite roll back by itself. Autocommit is then on again, and a ROLLBACK would
  // only fail.
  if (!connection_->autocommit()) (void)connection_->execute_batch("ROLLBACK");
  connection_ = nullptr;
}

DbResult<void> Transaction::commit() {
  if (connection_ == nullptr) return sql_fail(SQLITE_MISUSE, "transaction already ended");
  auto committed = connection_->execute_batch("COMMIT");
  if (!committed) {
    // A failed COMMIT can leave the transaction open, so it is closed here.
    roll_back_if_open();
    return committed;
  }
  connection_ = nullptr;
  return {};
}

}  // namespace vorlane_storage::sqlite
