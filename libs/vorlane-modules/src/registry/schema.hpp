#pragma once

namespace vorlane_modules::registry::schema {

inline constexpr const char* kPragmas =
    "PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";

// Version 1, run once inside one transaction on a new file. module_pins is
// part of every version-1 registry although nothing here uses it yet.
inline constexpr const char* kVersion1 =
    "CREATE TABLE module_state(singleton INTEGER PRIMARY KEY CHECK(singleton=1),"
    "revision INTEGER NOT NULL CHECK(revision>=0),"
    "inventory_revision INTEGER NOT NULL CHECK(inventory_revision>=0),"
    "active_json TEXT NOT NULL,previous_json TEXT NOT NULL,"
    "previous_per_module_json TEXT NOT NULL);"
    "INSERT INTO module_state VALUES(1,0,0,'{}','{}','{}');"
    "CREATE TABLE module_versions(ref_key TEXT PRIMARY KEY,entry_json TEXT NOT NULL,"
    "status TEXT NOT NULL CHECK(status IN ('cached','installed','quarantined')),"
    "signer TEXT NOT NULL);"
    "CREATE TABLE module_history(revision INTEGER PRIMARY KEY,active_json TEXT NOT NULL);"
    "INSERT INTO module_history VALUES(0,'{}');"
    "CREATE TABLE module_operations(id TEXT PRIMARY KEY,plan_json TEXT NOT NULL,"
    "state TEXT NOT NULL,error_json TEXT,completed_bytes INTEGER NOT NULL DEFAULT 0,"
    "total_bytes INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE module_trust_documents(revision INTEGER PRIMARY KEY,bytes BLOB NOT NULL,"
    "signature BLOB NOT NULL);"
    "CREATE TABLE module_pins(owner TEXT NOT NULL,ref_json TEXT NOT NULL,"
    "PRIMARY KEY(owner,ref_json));"
    "PRAGMA user_version=1;";

// Not part of version 1: made by the first catalog read or save.
inline constexpr const char* kCatalogTable =
    "CREATE TABLE IF NOT EXISTS module_catalog(singleton INTEGER PRIMARY KEY "
    "CHECK(singleton=1),bytes BLOB NOT NULL,signature BLOB NOT NULL)";

}  // namespace vorlane_modules::registry::schema
