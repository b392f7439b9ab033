/*
 * Checks how the catalog treats library.sqlite files of different schema versions. Helper
 * functions leave a profile in a given state, and the tests then open or migrate it and compare
 * error codes, the stored version and the resulting tables. Opening creates or completes a
 * version-2 schema, but it refuses version 1, which only the explicit migration raises to 2.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "vorlane_storage/catalog/catalog.hpp"
#include "vorlane_storage/catalog/schema.hpp"
#include "vorlane_storage/database.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_storage::catalog {
namespace {

using vorlane_model::json::Value;
using vorlane_testing::TestFolder;

// A catalog as an older build left it: the version-1 tables and jobs.
void write_version1_catalog(const std::filesystem::path& profile) {
  // The three jobs cover the migration's choices: a is an import without a binding, b is no
  // import, and c is an import that already has a binding.
  auto db = open_database(profile / "library.sqlite");
  ASSERT_TRUE(db);
  ASSERT_TRUE(
      db->execute_batch(
            "PRAGMA user_version=1;"
            "CREATE TABLE catalog_meta(id INTEGER PRIMARY KEY CHECK(id=1), revision INTEGER NOT "
            "NULL);"
            "INSERT INTO catalog_meta VALUES(1,0);"
            "CREATE TABLE dictionaries(dictionary_id TEXT PRIMARY KEY, title TEXT NOT NULL, "
            "active_version TEXT NOT NULL, previous_version TEXT, status TEXT NOT NULL DEFAULT "
            "'ready');"
            "CREATE TABLE dictionary_versions(dictionary_id TEXT NOT NULL, dictionary_version TEXT "
            "NOT "
            "NULL, metadata TEXT NOT NULL, PRIMARY KEY(dictionary_id, dictionary_version));"
            "CREATE TABLE dictionary_groups(group_id TEXT PRIMARY KEY, title TEXT NOT NULL);"
            "CREATE TABLE group_members(group_id TEXT NOT NULL, dictionary_id TEXT NOT NULL, "
            "PRIMARY KEY(group_id, dictionary_id));"
            "CREATE TABLE jobs(job_id TEXT PRIMARY KEY, data TEXT NOT NULL);"
            "INSERT INTO jobs VALUES('a','{\"kind\":\"import\",\"stage\":\"ready\"}');"
            "INSERT INTO jobs VALUES('b','{\"kind\":\"rebuild_search\"}');"
            "INSERT INTO jobs VALUES('c','{\"import_binding\":{\"binding_kind\":\"module\"},"
            "\"kind\":\"import\"}');")
          .app());
}

// Changes only the version stamp. Where no library exists yet, the result is a database with that
// stamp and no tables.
void set_user_version(const std::filesystem::path& profile, int version) {
  auto db = open_database(profile / "library.sqlite");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute_batch("PRAGMA user_version=" + std::to_string(version)).app());
}

// A version-2 catalog as a build before the table of damaged job rows left it.
void drop_damaged_jobs(const std::filesystem::path& profile) {
  // Opening first creates the complete schema. The catalog is a temporary that closes at the end
  // of this statement, before a second connection drops the table.
  ASSERT_TRUE(Catalog::open(profile));
  auto db = open_database(profile / "library.sqlite");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute_batch("DROP TABLE damaged_jobs;").app());
}

// Runs each prepared profile through Catalog::open and checks either the refusal or the schema it
// leaves behind.
TEST(CatalogSchemaTest, OpensByVersion) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    const char* open_code;  // nullptr: opens
    // For a refusal this is the version the file must still have. 0 skips that check, as for the
    // version -1, which this unsigned field cannot hold.
    std::uint32_t version_after;
    const char* message = nullptr;  // of the refusal
  };
  const Case cases[] = {
      {"missing file", [](const auto&) {}, nullptr, 2},
      {"empty file", [](const auto& p) { std::ofstream(p / "library.sqlite", std::ios::binary); },
       nullptr, 2},
      {"version 2 of an older build", drop_damaged_jobs, nullptr, 2},
      {"version 1", write_version1_catalog, "profile_upgrade_required", 1,
       "Перед миграцией нужен backup профиля"},
      {"version 3", [](const auto& p) { set_user_version(p, 3); }, "unsupported_schema_version", 3,
       kNewerSchemaMessage},
      {"negative version", [](const auto& p) { set_user_version(p, -1); }, "database_error", 0,
       kDatabaseMessage},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps one prepared state from leaking into the next.
    TestFolder folder;
    auto profile = folder / "profile";
    std::filesystem::create_directories(profile);
    c.prepare(profile);
    auto catalog = Catalog::open(profile);
    if (c.open_code != nullptr) {
      ASSERT_FALSE(catalog) << c.name;
      EXPECT_EQ(catalog.error().code, c.open_code) << c.name;
      EXPECT_EQ(catalog.error().message, c.message) << c.name;
      if (c.version_after != 0) {
        // A refused open must leave the stamp alone: the version-1 profile still reads 1 and is
        // not upgraded on the way.
        EXPECT_EQ(*library_schema(profile), c.version_after) << c.name;
      }
      continue;
    }
    ASSERT_TRUE(catalog) << c.name << ": " << catalog.error();
    EXPECT_EQ(*library_schema(profile), c.version_after) << c.name;
    auto snapshot = catalog->snapshot();
    ASSERT_TRUE(snapshot);
    // Every successful case ends as an empty catalog at revision 0, so neither creating the schema
    // nor completing it counts as a change.
    EXPECT_EQ(snapshot->revision, 0u);
    EXPECT_TRUE(snapshot->dictionaries.empty());
    auto db = open_database(profile / "library.sqlite");
    // A count of 3 means that each name is present. For the older version-2 build this shows that
    // opening put the dropped damaged_jobs back.
    EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                               "('job_diagnostics','jobs_import_dictionary','damaged_jobs')"),
              3);
  }
  TestFolder untouched;
  // Asking for the version of a folder without a library gives 0 and must not create the file as a
  // side effect.
  EXPECT_EQ(*library_schema(untouched.path()), 0u);
  EXPECT_FALSE(std::filesystem::exists(untouched / "library.sqlite"));
}

// Migrates the three jobs of the version-1 catalog and checks that only job a gains a binding.
TEST(CatalogSchemaTest, MigrationStampsOnlyUnboundImportJobs) {
  TestFolder folder;
  write_version1_catalog(folder.path());
  ASSERT_TRUE(migrate_library_v2(folder.path()));
  EXPECT_EQ(*library_schema(folder.path()), 2u);
  ASSERT_TRUE(migrate_library_v2(folder.path()));  // version 2: nothing to do

  auto catalog = Catalog::open(folder.path());
  ASSERT_TRUE(catalog) << catalog.error();
  auto a = catalog->job("a");
  ASSERT_TRUE(a && *a);
  // Job a had no binding, so the migration writes the legacy built-in one.
  EXPECT_EQ((**a)["import_binding"],
            Value::parse(R"({"binding_kind":"legacy_builtin","capability_id":"builtin.import.dsl",)"
                         R"("capability_version":"0.1.0","import_contract":1})"));
  EXPECT_FALSE((**catalog->job("b")).contains("import_binding"));
  // Job c keeps the binding it had; overwriting it would lose the record of what made the import.
  EXPECT_EQ((**catalog->job("c"))["import_binding"], Value::parse(R"({"binding_kind":"module"})"));

  struct Case {
    int version;
    const char* code;
  };
  // Version 0 here is a folder with no library at all. It is refused like the newer version 3, so
  // only versions 1 and 2 migrate.
  for (const Case& c :
       {Case{0, "unsupported_schema_version"}, Case{3, "unsupported_schema_version"}}) {
    TestFolder other;
    if (c.version != 0) set_user_version(other.path(), c.version);
    auto migrated = migrate_library_v2(other.path());
    ASSERT_FALSE(migrated);
    EXPECT_EQ(migrated.error().code, c.code);
    EXPECT_EQ(migrated.error().message, "Неподдержанная версия каталога");
  }
}

}  // namespace
}  // namespace vorlane_storage::catalog
