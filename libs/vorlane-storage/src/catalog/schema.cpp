#include "vorlane_storage/catalog/schema.hpp"

#include <limits>

#include "schema_scripts.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_storage/catalog/catalog.hpp"
#include "vorlane_storage/database.hpp"

namespace vorlane_storage::catalog {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

Result<std::uint32_t> user_version_u32(sqlite::Connection& connection) {
  VORLANE_ASSIGN_OR_RETURN(std::int64_t version, connection.query_int64("PRAGMA user_version"));
  // SQLite keeps this number as a signed integer; a negative one is refused because the cast would
  // wrap it, -1 becoming 4294967295.
  if (version < 0 || version > std::numeric_limits<std::uint32_t>::max())
    return fail("database_error", kDatabaseMessage);
  return static_cast<std::uint32_t>(version);
}

}  // namespace

Result<std::uint32_t> library_schema(const std::filesystem::path& profile) {
  std::filesystem::path path = std::filesystem::absolute(profile) / "library.sqlite";
  // A file whose metadata cannot be read is no catalog yet.
  if (!vorlane_model::fs::file_system().stat(path)) return 0u;
  VORLANE_ASSIGN_OR_RETURN(
      auto connection,
      sqlite::Connection::open(path, {.read_only = true, .create = false, .busy_timeout = {}}));
  return user_version_u32(connection);
}

Result<void> migrate_library_v2(const std::filesystem::path& profile) {
  VORLANE_ASSIGN_OR_RETURN(auto connection,
                           open_database(std::filesystem::absolute(profile) / "library.sqlite"));
  VORLANE_ASSIGN_OR_RETURN(std::uint32_t version, user_version_u32(connection));
  if (version == 2) return {};
  // Version 0 ends here too: the script updates the jobs table, which the version 1 script
  // creates.
  if (version != 1) return fail("unsupported_schema_version", "Неподдержанная версия каталога");
  return in_transaction(
      connection, [&]() -> Result<void> { return connection.execute_batch(scripts::kVersion2); });
}

Result<Catalog> Catalog::open(const std::filesystem::path& profile) {
  VORLANE_TRY(vorlane_model::fs::create_folders(profile));
  VORLANE_ASSIGN_OR_RETURN(std::uint32_t version, library_schema(profile));
  if (version == 1) return fail("profile_upgrade_required", "Перед миграцией нужен backup профиля");
  if (version > kLibrarySchemaVersion)
    return fail("unsupported_schema_version", kNewerSchemaMessage);
  VORLANE_ASSIGN_OR_RETURN(auto connection,
                           open_database(std::filesystem::absolute(profile) / "library.sqlite"));
  // Covers a missing file as well as one still at 0. Both scripts share a transaction, so an
  // interrupted creation cannot leave a catalog at version 1, which the next opening would refuse.
  if (version == 0) {
    VORLANE_TRY(in_transaction(connection, [&]() -> Result<void> {
      VORLANE_TRY(connection.execute_batch(scripts::kVersion1));
      return connection.execute_batch(scripts::kVersion2);
    }));
  }
  // Needs the jobs table, so it comes after the creation above.
  VORLANE_TRY(connection.execute_batch(scripts::kDiagnostics));
  VORLANE_TRY(connection.execute_batch(scripts::kDamagedJobs));
  return Catalog(std::move(connection));
}

}  // namespace vorlane_storage::catalog
