/*
 * SQL scripts that build the catalog database. Two of them raise `user_version` one step at a
 * time; the other two leave it alone and use IF NOT EXISTS, so they can run at every opening. The
 * version 2 update and the diagnostics table both need the jobs table from version 1.
 */
#pragma once

namespace vorlane_storage::catalog::scripts {

// The check on id keeps catalog_meta to a single row, and OR IGNORE keeps a revision already
// there. Deleting a group removes its memberships, while a dictionary still in a group cannot be
// deleted; both hold only on connections with foreign_keys on.
inline constexpr const char* kVersion1 =
    "PRAGMA user_version=1;"
    "CREATE TABLE IF NOT EXISTS catalog_meta(id INTEGER PRIMARY KEY CHECK(id=1), "
    "revision INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO catalog_meta VALUES(1,0);"
    "CREATE TABLE IF NOT EXISTS dictionaries(dictionary_id TEXT PRIMARY KEY, title TEXT NOT NULL, "
    "active_version TEXT NOT NULL, previous_version TEXT, status TEXT NOT NULL DEFAULT 'ready');"
    "CREATE TABLE IF NOT EXISTS dictionary_versions(dictionary_id TEXT NOT NULL, "
    "dictionary_version TEXT NOT NULL, metadata TEXT NOT NULL, "
    "PRIMARY KEY(dictionary_id, dictionary_version));"
    "CREATE TABLE IF NOT EXISTS dictionary_groups(group_id TEXT PRIMARY KEY, title TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS group_members("
    "group_id TEXT NOT NULL REFERENCES dictionary_groups(group_id) ON DELETE CASCADE, "
    "dictionary_id TEXT NOT NULL REFERENCES dictionaries(dictionary_id), "
    "PRIMARY KEY(group_id, dictionary_id));"
    "CREATE TABLE IF NOT EXISTS jobs(job_id TEXT PRIMARY KEY, data TEXT NOT NULL);";

// json_type gives SQL NULL only when the path is absent, so a binding already present, even a JSON
// null, is left alone. The inner json() makes the value an object instead of a quoted string.
inline constexpr const char* kVersion2 =
    "-- Import jobs saved before import bindings existed keep their origin: they are\n"
    "-- stamped as runs of the built-in DSL importer, not handed to a newer importer.\n"
    "UPDATE jobs SET data=json_set(data,'$.import_binding',json('{\"binding_kind\":"
    "\"legacy_builtin\",\"capability_id\":\"builtin.import.dsl\",\"capability_version\":"
    "\"0.1.0\",\"import_contract\":1}')) "
    "WHERE json_extract(data,'$.kind')='import' AND json_type(data,'$.import_binding') IS NULL;"
    "PRAGMA user_version=2;";

// Without a rowid the rows lie in key order, so the diagnostics of one job are one ordered range.
// The index is partial: a query has to repeat the condition on kind for SQLite to use it.
inline constexpr const char* kDiagnostics =
    "CREATE TABLE IF NOT EXISTS job_diagnostics("
    "job_id TEXT NOT NULL REFERENCES jobs(job_id) ON DELETE CASCADE, "
    "ordinal INTEGER NOT NULL, data TEXT NOT NULL, PRIMARY KEY(job_id, ordinal)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS jobs_import_dictionary ON jobs(json_extract(data, "
    "'$.dictionary_id')) WHERE json_extract(data, '$.kind') = 'import';";

// Created at every opening like the archive above, so a catalog of an older
// build needs no new schema version and stays readable by that build.
inline constexpr const char* kDamagedJobs =
    "-- Job rows that no reader understands, moved here once so that every reader of\n"
    "-- the jobs sees only readable ones; kept as they were, with their archived\n"
    "-- diagnostics as a list of texts, and never deleted.\n"
    "CREATE TABLE IF NOT EXISTS damaged_jobs(job_id TEXT NOT NULL, data TEXT NOT NULL, "
    "diagnostics TEXT NOT NULL);";

}  // namespace vorlane_storage::catalog::scripts
