#pragma once

#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_storage::sqlite {

// A transaction that is rolled back unless committed: on destruction, and
// after a failed COMMIT, "ROLLBACK" is sent whenever the connection is not
// back in autocommit mode. Transactions never nest.
class Transaction {
 public:
  enum class Kind { deferred, immediate };

  [[nodiscard]] static DbResult<Transaction> begin(Connection& connection,
                                                   Kind kind = Kind::deferred);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  [[nodiscard]] DbResult<void> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  void roll_back_if_open();
  Connection* connection_;
};

}  // namespace vorlane_storage::sqlite
