#pragma once

#include <filesystem>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/sqlite/connection.hpp"
#include "vorlane_storage/sqlite/transaction.hpp"

namespace vorlane_storage {

// Opens (creating when missing) one of the profile's read-write stores:
// foreign keys on, WAL journal, synchronous=FULL, 5 s busy time-out. The path
// must be absolute; its folder must exist. Fails with disk_full or
// database_error and leaves no connection open.
[[nodiscard]] vorlane_model::error::Result<sqlite::Connection> open_database(
    const std::filesystem::path& path);

// Runs `body` inside one deferred transaction and commits; any failure of
// `body` or of the commit rolls back and is returned.
template <class F>
[[nodiscard]] auto in_transaction(sqlite::Connection& connection, F&& body) -> decltype(body()) {
  auto transaction = sqlite::Transaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto outcome = body();
  if (!outcome) return outcome;
  auto committed = transaction->commit();
  if (!committed) return std::unexpected(committed.error());
  return outcome;
}

inline constexpr const char* kNewerSchemaMessage = "База создана более новой версией приложения";

// The schema step of a store created by one script: user_version 0 runs the
// script in a deferred transaction, 1 does nothing, anything else fails with
// `unsupported_schema_version` and `unsupported_message`.
[[nodiscard]] vorlane_model::error::Result<void> migrate_v1(
    sqlite::Connection& connection, std::string_view script,
    std::string_view unsupported_message = kNewerSchemaMessage);

}  // namespace vorlane_storage
