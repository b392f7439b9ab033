/*
 * Opens the registry database, prepares its schema and stores the module catalog. The file's
 * user_version decides the path: above 1 is refused, 0 gets the first schema, and 1 is used as it
 * stands. The catalog table is prepared apart from that version, by a batch that catalog_bytes
 * runs on each call, so save_catalog goes through catalog_bytes before it writes.
 */
#include "schema.hpp"
#include "statements.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/registry/registry.hpp"

namespace vorlane_modules::registry {

using vorlane_model::error::Result;
using vorlane_storage::sqlite::Connection;

namespace {

inline constexpr const char* kNewerSchemaMessage = "Registry создан более новой версией Core";

Result<Connection> open_connection(const std::filesystem::path& path) {
  vorlane_storage::sqlite::OpenOptions options;
  options.create = true;
  // A lock held by another connection is waited out for up to five seconds before SQLite reports
  // it as busy.
  options.busy_timeout = std::chrono::seconds(5);
  return app(Connection::open(path, options));
}

}  // namespace

Result<Registry> Registry::open(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto connection, open_connection(path));
  VORLANE_ASSIGN_OR_RETURN(auto version, app(connection.query_int64("PRAGMA user_version")));
  // Checked before the pragmas: a newer program's file gets no write at all.
  if (version > 1)
    return vorlane_model::error::fail("unsupported_schema_version", kNewerSchemaMessage);
  VORLANE_TRY(app(connection.execute_batch(schema::kPragmas)));
  // A newly created SQLite file reports version 0. The transaction keeps a failed setup from
  // leaving half a schema behind.
  if (version == 0) {
    VORLANE_TRY(detail::in_transaction(connection, [&]() -> Result<void> {
      return app(connection.execute_batch(schema::kVersion1));
    }));
  }
  return Registry(std::move(connection));
}

Result<std::optional<StoredCatalog>> Registry::catalog_bytes() {
  VORLANE_TRY(app(connection_.execute_batch(schema::kCatalogTable)));
  VORLANE_ASSIGN_OR_RETURN(
      auto query,
      detail::bound(connection_, "SELECT bytes,signature FROM module_catalog WHERE singleton=1"));
  VORLANE_ASSIGN_OR_RETURN(bool row, detail::step(query));
  // No row means that no catalog has been saved yet, which is a normal result.
  if (!row) return std::optional<StoredCatalog>();
  return std::optional<StoredCatalog>(
      StoredCatalog{detail::column_bytes(query, 0), detail::column_bytes(query, 1)});
}

Result<void> Registry::save_catalog(std::string_view bytes, std::string_view signature) {
  // Called for its table setup and its error; the catalog it returns is dropped.
  VORLANE_TRY(catalog_bytes());
  // The fixed key 1 limits the table to one row. On conflict both columns are replaced together,
  // so bytes are not left beside the signature of another save.
  VORLANE_ASSIGN_OR_RETURN(auto upsert,
                           detail::bound(connection_,
                                         "INSERT INTO module_catalog VALUES(1,?1,?2) "
                                         "ON CONFLICT(singleton) DO UPDATE SET "
                                         "bytes=excluded.bytes,signature=excluded.signature"));
  // Both views are bound without a copy and must stay valid until run() below.
  VORLANE_TRY(detail::bind_bytes(upsert, 1, bytes.data(), bytes.size()));
  VORLANE_TRY(detail::bind_bytes(upsert, 2, signature.data(), signature.size()));
  return app(upsert.run());
}

}  // namespace vorlane_modules::registry
