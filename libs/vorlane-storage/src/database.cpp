/*
 * Opens a database with the connection settings the storage relies on, and brings an empty one to
 * schema version 1.
 */
#include "vorlane_storage/database.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_storage {

using vorlane_model::error::Result;

Result<sqlite::Connection> open_database(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto connection, sqlite::Connection::open(path));
  // SQLite does not store foreign_keys in the file, so each new connection has to set it again.
  VORLANE_TRY(connection.execute_batch(
      "PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"));
  return connection;
}

Result<void> migrate_v1(sqlite::Connection& connection, std::string_view script,
                        std::string_view unsupported_message) {
  VORLANE_ASSIGN_OR_RETURN(auto version, connection.query_int64("PRAGMA user_version"));
  if (version == 1) return {};
  if (version != 0)
    return vorlane_model::error::fail("unsupported_schema_version",
                                      std::string(unsupported_message));
  // The script must set user_version to 1 itself, or the next call would run it again.
  return in_transaction(connection,
                        [&]() -> Result<void> { return connection.execute_batch(script); });
}

}  // namespace vorlane_storage
