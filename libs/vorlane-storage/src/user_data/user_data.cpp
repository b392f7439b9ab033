/*
 * Keeps a profile's settings in user.sqlite. UserData::open prepares the folder, the database and
 * its tables, and the object then holds the connection that setting and set_setting use. Both take
 * their statements from the connection's cache, and each failing step returns its error to the
 * caller.
 */
#include "vorlane_storage/user_data/user_data.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_storage/database.hpp"

namespace vorlane_storage::user_data {

using vorlane_model::error::Result;

namespace {

// history, favorites and notes are part of every user.sqlite although this
// version neither reads nor writes them.
constexpr const char* kCreationScript =
    "PRAGMA user_version=1;"
    "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS history(id INTEGER PRIMARY KEY, dictionary_id TEXT NOT NULL, "
    "entry_id TEXT NOT NULL, visited_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS favorites(dictionary_id TEXT NOT NULL, entry_id TEXT NOT NULL, "
    "created_at TEXT NOT NULL, PRIMARY KEY(dictionary_id, entry_id));"
    "CREATE TABLE IF NOT EXISTS notes(note_id TEXT PRIMARY KEY, dictionary_id TEXT NOT NULL, "
    "entry_id TEXT NOT NULL, text TEXT NOT NULL, link_status TEXT NOT NULL DEFAULT 'resolved');";

}  // namespace

Result<UserData> UserData::open(const std::filesystem::path& profile) {
  // SQLite creates a missing database file but not its folder, so the folder comes first.
  VORLANE_TRY(vorlane_model::fs::create_folders(profile));
  VORLANE_ASSIGN_OR_RETURN(auto connection,
                           open_database(std::filesystem::absolute(profile) / "user.sqlite"));
  // The script stamps user_version 1 and creates tables with IF NOT EXISTS, so existing tables
  // keep their rows.
  VORLANE_TRY(migrate_v1(connection, kCreationScript));
  return UserData(std::move(connection));
}

// A key that was never saved gives an empty optional, while a saved empty string comes back as a
// value.
Result<std::optional<std::string>> UserData::setting(std::string_view key) {
  VORLANE_ASSIGN_OR_RETURN(auto query,
                           connection_.prepare_cached("SELECT value FROM settings WHERE key=?1"));
  VORLANE_TRY(query.bind(1, key));
  VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(query.string(0));
}

// Inserts the key, or replaces the value if the key is already there. Because the upsert is one
// statement, no separate lookup is needed to choose between the two.
Result<void> UserData::set_setting(std::string_view key, std::string_view value) {
  VORLANE_ASSIGN_OR_RETURN(auto upsert,
                           connection_.prepare_cached(
                               "INSERT INTO settings VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET "
                               "value=excluded.value"));
  VORLANE_TRY(upsert.bind_all(key, value));
  return upsert.run();
}

}  // namespace vorlane_storage::user_data
