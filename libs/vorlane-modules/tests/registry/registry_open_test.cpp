/*
 * Checks what opening a registry does to a file: a new one gets tables and first rows, an existing
 * version is left without the script, and a newer or unusable one is refused. The tests prepare
 * files through the fixture's side connection or a plain stream, call Registry::open and then look
 * at the rows or raw bytes. The last two tests need no file and check how SQLite codes and large
 * counters are turned into errors.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>

#include "registry_fixture.hpp"
#include "vorlane_modules/registry/db_result.hpp"

namespace vorlane_modules::registry::testing {
namespace {

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using RegistryOpenTest = RegistryTest;

// The registry() call comes first because it creates the file that the side queries read.
TEST_F(RegistryOpenTest, ANewFileGetsTheVersionOneTablesAndRows) {
  ASSERT_TRUE(registry().inventory_revision());
  EXPECT_EQ(side_int("PRAGMA user_version"), 1);
  // Ordered by rowid, so the names must appear in the order in which the tables were created.
  EXPECT_EQ(side_text("SELECT group_concat(name,',') FROM (SELECT name FROM sqlite_master "
                      "WHERE type='table' ORDER BY rowid)"),
            "module_state,module_versions,module_history,module_operations,"
            "module_trust_documents,module_pins");
  // SQLite creates autoindexes itself for keys; any other index would be counted here.
  EXPECT_EQ(side_int("SELECT count(*) FROM sqlite_master WHERE type='index' AND "
                     "name NOT LIKE 'sqlite_autoindex_%'"),
            0);
  // Reads as singleton 1, both revisions 0 and three empty JSON objects.
  EXPECT_EQ(side_text("SELECT singleton||','||revision||','||inventory_revision||','||active_json"
                      "||previous_json||previous_per_module_json FROM module_state"),
            "1,0,0,{}{}{}");
  // The empty set is stored as revision 0 from the start, so the first commit already has a
  // predecessor in the history.
  EXPECT_EQ(side_text("SELECT revision||':'||active_json FROM module_history"), "0:{}");
  EXPECT_EQ(side_text("PRAGMA journal_mode"), "wal");
  // SQLite keeps the text of the CREATE statement, so even a change in spacing fails this
  // comparison.
  EXPECT_EQ(side_text("SELECT sql FROM sqlite_master WHERE name='module_versions'"),
            "CREATE TABLE module_versions(ref_key TEXT PRIMARY KEY,entry_json TEXT NOT NULL,"
            "status TEXT NOT NULL CHECK(status IN ('cached','installed','quarantined')),"
            "signer TEXT NOT NULL)");
}

TEST_F(RegistryOpenTest, AnExistingVersionIsOpenedWithoutTheScript) {
  struct Case {
    int version;
  };
  // Version -3 shows that a version other than 0 is not taken for a new file, even when it is
  // below 1. The files have no tables, so a count of 0 afterwards proves the script did not run.
  for (const Case c : {Case{1}, Case{-3}}) {
    std::filesystem::remove(path());
    side_sql("PRAGMA user_version=" + std::to_string(c.version) + ";");
    ASSERT_TRUE(Registry::open(path())) << c.version;
    EXPECT_EQ(side_int("SELECT count(*) FROM sqlite_master"), 0) << c.version;
    EXPECT_EQ(side_int("PRAGMA user_version"), c.version);
    // The opening still switched the journal to write-ahead.
    EXPECT_EQ(side_text("PRAGMA journal_mode"), "wal") << c.version;
  }
}

TEST_F(RegistryOpenTest, ANewerVersionIsRefusedAndNotTouched) {
  side_sql("PRAGMA user_version=2; CREATE TABLE t(x);");
  const auto before = file_bytes(path());
  expect_error(Registry::open(path()), "unsupported_schema_version",
               "Registry создан более новой версией Core");
  // Identical bytes, no -wal file and the journal mode still at "delete" show that the version is
  // checked before the switch to write-ahead logging, which would change the file.
  EXPECT_EQ(file_bytes(path()), before);
  EXPECT_FALSE(std::filesystem::exists(path().string() + "-wal"));
  EXPECT_EQ(side_text("PRAGMA journal_mode"), "delete");
}

TEST_F(RegistryOpenTest, UnusableFilesAndPathsAreDatabaseErrors) {
  {
    std::ofstream damaged(path(), std::ios::binary);
    // 4096 bytes without an SQLite header, so the file exists but is no database.
    damaged << std::string(4096, 'x');
  }
  struct Case {
    std::filesystem::path path;
  };
  for (const auto& c : {Case{path()}, Case{"relative/registry.sqlite"},
                        Case{folder_ / "missing-folder" / "registry.sqlite"}})
    expect_error(Registry::open(c.path), "module_database_error", kDbMessage);
}

TEST(RegistryDatabaseErrorTest, OnlyAFullDiskHasACodeOfItsOwn) {
  struct Case {
    int sqlite_code;
    const char* code;
  };
  // Even a failed write (SQLITE_IOERR_WRITE) falls under the general code; SQLITE_FULL alone is
  // singled out.
  const Case cases[] = {{SQLITE_FULL, "disk_full"},
                        {SQLITE_IOERR_WRITE, "module_database_error"},
                        {SQLITE_CONSTRAINT_PRIMARYKEY, "module_database_error"},
                        {SQLITE_CORRUPT, "module_database_error"},
                        {SQLITE_BUSY, "module_database_error"},
                        {SQLITE_RANGE, "module_database_error"},
                        {SQLITE_MISUSE, "module_database_error"}};
  for (const auto& c : cases) {
    // The detail text must not reach the message, which stays the same for each code.
    const auto error = database_error({c.sqlite_code, "detail"});
    EXPECT_EQ(error.code, c.code) << c.sqlite_code;
    EXPECT_EQ(error.message, kDbMessage);
    // Holds for SQLITE_BUSY too, although a lock may clear by itself.
    EXPECT_FALSE(error.retryable);
    EXPECT_FALSE(error.job_id);
    EXPECT_TRUE(error.details.is_null());
  }
}

TEST(RegistryDatabaseErrorTest, CountersAboveTheSignedRangeAreRefused) {
  // SQLite integers are signed 64-bit: 2^63 - 1 still fits, while 2^63 would turn negative if it
  // were simply cast.
  EXPECT_EQ(to_sqlite_integer(9223372036854775807ULL), 9223372036854775807LL);
  expect_error(to_sqlite_integer(9223372036854775808ULL), "module_integer_overflow",
               "Число выходит за диапазон registry");
}

}  // namespace
}  // namespace vorlane_modules::registry::testing
