#pragma once

namespace vorlane_storage::package::schema {

// The database is a file in a staging folder that nothing reads as a package
// until `finish` has flushed it and written the manifest, so a torn file from
// an interrupted build is never published: the build needs no journal on
// disk and no flush per commit. The journal stays in memory so that a failed
// statement or a rollback still undoes its changes, and the cache holds the
// random-keyed indexes that every commit would otherwise re-read.
inline constexpr const char* kConnectionSettings =
    "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA temp_store=FILE; "
    "PRAGMA cache_size=-131072;";

// content.sqlite, user_version 1. The only indexes are those lookups need.
// The two no push looks up are built once by `finish` (kDeferredIndexes):
// one sort then costs far less than a random insert per article.
inline constexpr const char* kContentSchema =
    "PRAGMA foreign_keys=ON;"
    "PRAGMA user_version=1;"
    "CREATE TABLE metadata(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE entries(entry_id TEXT PRIMARY KEY, source_id TEXT NOT NULL UNIQUE, "
    "source_order INTEGER NOT NULL UNIQUE, parent_source_id TEXT, parent_id TEXT, "
    "identity_key TEXT NOT NULL, fingerprint TEXT NOT NULL, display_headword TEXT NOT NULL, "
    "data TEXT NOT NULL);"
    "CREATE TABLE headwords(entry_id TEXT NOT NULL REFERENCES entries(entry_id) ON UPDATE "
    "CASCADE, ordinal INTEGER NOT NULL, text TEXT NOT NULL, normalized TEXT NOT NULL, "
    "kind TEXT NOT NULL, PRIMARY KEY(entry_id, ordinal));"
    "CREATE TABLE zones(entry_id TEXT NOT NULL REFERENCES entries(entry_id) ON UPDATE CASCADE, "
    "ordinal INTEGER NOT NULL, kind TEXT NOT NULL, text TEXT NOT NULL, source_tag TEXT, "
    "PRIMARY KEY(entry_id, ordinal));"
    "CREATE TABLE links(entry_id TEXT NOT NULL REFERENCES entries(entry_id) ON UPDATE CASCADE, "
    "link_id TEXT NOT NULL, data TEXT NOT NULL, PRIMARY KEY(entry_id, link_id));"
    "CREATE TABLE resources(key TEXT PRIMARY KEY, folded_key TEXT NOT NULL UNIQUE, "
    "resource_id TEXT NOT NULL, mime TEXT NOT NULL, bytes INTEGER NOT NULL, "
    "sha256 TEXT NOT NULL);"
    "CREATE INDEX resources_id ON resources(resource_id);"
    "CREATE TABLE identity_remap(old_entry_id TEXT PRIMARY KEY, new_entry_id TEXT, "
    "status TEXT NOT NULL CHECK(status IN ('matched','ambiguous','missing')));";

// Headwords and zones are keyed by the random entry id, so a row inserted
// per push would land at a random place in its table's key index, after a
// look-up of its article's key. A push appends them instead to unindexed
// temporary tables, and `finish` moves them into the package in one sorted
// pass (kMoveStaged), every key then going at the end of its index. Nothing
// reads these tables by row order, only by key.
//
// While pushing, key checks are off: the only rows that refer to an article
// are the staged ones, written right after it. `finish` turns them on again
// before the identity carry-over, whose id changes cascade to the rows, and
// the verification checks every reference of the finished package.
inline constexpr const char* kStagedRows =
    "PRAGMA foreign_keys=OFF;"
    "CREATE TEMP TABLE staged_headwords(entry_id TEXT NOT NULL, ordinal INTEGER NOT NULL, "
    "text TEXT NOT NULL, normalized TEXT NOT NULL, kind TEXT NOT NULL);"
    "CREATE TEMP TABLE staged_zones(entry_id TEXT NOT NULL, ordinal INTEGER NOT NULL, "
    "kind TEXT NOT NULL, text TEXT NOT NULL, source_tag TEXT);";

// The staged tables go with the connection; dropping them would only cost
// a walk over their pages.
inline constexpr const char* kMoveStaged =
    "INSERT INTO headwords SELECT * FROM staged_headwords ORDER BY entry_id, ordinal;"
    "INSERT INTO zones SELECT * FROM staged_zones ORDER BY entry_id, ordinal;"
    "COMMIT; PRAGMA foreign_keys=ON; BEGIN IMMEDIATE;";

inline constexpr const char* kDeferredIndexes =
    "CREATE INDEX entry_identity ON entries(identity_key, fingerprint);"
    "CREATE INDEX heading_normalized ON headwords(normalized);";

inline constexpr const char* kPreviousIdentity =
    "CREATE TEMP TABLE previous_identity(entry_id TEXT PRIMARY KEY,identity_key TEXT NOT "
    "NULL,fingerprint TEXT NOT NULL,parent_id TEXT); CREATE INDEX previous_key ON "
    "previous_identity(identity_key,fingerprint); BEGIN IMMEDIATE;";

}  // namespace vorlane_storage::package::schema
