#include "index/log_copier.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "engine_fixture.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::index::detail {
namespace {

using vorlane_storage::sqlite::Connection;
using vorlane_testing::TestFolder;

std::int64_t rows_in_file_alone(const TestFolder& folder, const std::filesystem::path& database,
                                const std::string& table) {
  return testing::scalar_in_file_alone(folder, database, "SELECT count(*) FROM " + table);
}

// A writer in log mode on a new database at `database` with a table `t`;
// the writer never copies the log itself, so only a copier can.
std::optional<Connection> log_writer(const std::filesystem::path& database) {
  auto writer = Connection::open(database);
  if (!writer || !writer
                      ->execute_batch("PRAGMA journal_mode=WAL;PRAGMA wal_autocheckpoint=0;"
                                      "CREATE TABLE t(x INTEGER)")
                      .has_value())
    return std::nullopt;
  return std::move(*writer);
}

// A batch of 1000 rows committed on `writer`.
void commit_batch(Connection& writer) {
  ASSERT_TRUE(writer
                  .execute_batch("BEGIN IMMEDIATE;WITH RECURSIVE n(v) AS (SELECT 1 UNION "
                                 "ALL SELECT v+1 FROM n WHERE v<1000) INSERT INTO t SELECT v "
                                 "FROM n;COMMIT")
                  .has_value());
}

TEST(LogCopier, FinishLeavesEveryCommittedRowInTheDatabaseAndNoOtherOne) {
  TestFolder folder;
  const auto database = folder / "index.sqlite";
  auto writer = log_writer(database);
  ASSERT_TRUE(writer.has_value());
  EXPECT_EQ(rows_in_file_alone(folder, database, "sqlite_schema"), 0);

  auto copier = LogCopier::start(database);
  ASSERT_TRUE(copier.has_value()) << copier.error().text();
  // Batches committed while the copier runs, then one left open.
  for (int batch = 0; batch < 3; ++batch) commit_batch(*writer);
  ASSERT_TRUE(
      writer->execute_batch("BEGIN IMMEDIATE;INSERT INTO t VALUES(-1),(-2),(-3)").has_value());
  auto finished = (*copier)->finish();
  ASSERT_TRUE(finished.has_value()) << finished.error().text();
  EXPECT_EQ(rows_in_file_alone(folder, database, "t"), 3000);

  ASSERT_TRUE(writer->execute_batch("ROLLBACK").has_value());
  EXPECT_EQ(rows_in_file_alone(folder, database, "t"), 3000);
}

// The thread's copies and the last one fail alike on a file that is no
// database; the failure is what `finish` answers, whichever came first.
TEST(LogCopier, FinishAnswersAFailedCopy) {
  TestFolder folder;
  const auto junk = folder / "junk.sqlite";
  std::ofstream(junk, std::ios::binary) << std::string(8192, 'x');
  auto copier = LogCopier::start(junk);
  ASSERT_TRUE(copier.has_value()) << copier.error().text();
  auto finished = (*copier)->finish();
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error().code, "database_error");
}

// Released, the copier copies on after the phase until everything committed
// is in the database file itself, and then ends by itself; a phase that
// takes it over before then has its own commits copied as well.
TEST(LogCopier, AReleasedCopierCopiesEveryCommitThenEndsUnlessTakenOver) {
  TestFolder folder;
  const auto database = folder / "index.sqlite";
  auto writer = log_writer(database);
  ASSERT_TRUE(writer.has_value());
  // A reader's older view keeps the first batch in the log, so the
  // released copier cannot end before the next phase takes it over.
  auto reader = Connection::open(database);
  ASSERT_TRUE(reader.has_value());
  ASSERT_TRUE(reader->execute_batch("BEGIN;SELECT count(*) FROM t;").has_value());
  auto copier = LogCopier::start(database);
  ASSERT_TRUE(copier.has_value()) << copier.error().text();
  commit_batch(*writer);
  EXPECT_TRUE((*copier)->release());
  std::this_thread::sleep_for(3 * LogCopier::kPause);
  ASSERT_TRUE((*copier)->resume());
  ASSERT_TRUE(reader->execute_batch("COMMIT").has_value());
  commit_batch(*writer);
  commit_batch(*writer);
  ASSERT_TRUE(
      writer->execute_batch("BEGIN IMMEDIATE;INSERT INTO t VALUES(-1),(-2),(-3)").has_value());
  (void)(*copier)->release();
  EXPECT_TRUE(testing::eventually([&] { return !(*copier)->release(); }));
  EXPECT_FALSE((*copier)->resume());
  EXPECT_EQ(rows_in_file_alone(folder, database, "t"), 3000);
  ASSERT_TRUE(writer->execute_batch("ROLLBACK").has_value());
}

// An ended copier is not taken over: after a failed copy too.
TEST(LogCopier, AFailedCopyEndsTheCopier) {
  TestFolder folder;
  const auto junk = folder / "junk.sqlite";
  std::ofstream(junk, std::ios::binary) << std::string(8192, 'x');
  auto copier = LogCopier::start(junk);
  ASSERT_TRUE(copier.has_value()) << copier.error().text();
  EXPECT_TRUE(testing::eventually([&] { return !(*copier)->resume(); }));
  EXPECT_FALSE((*copier)->release());
  auto finished = (*copier)->finish();
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error().code, "database_error");
}

TEST(LogCopier, StartRefusesAMissingDatabase) {
  TestFolder folder;
  auto copier = LogCopier::start(folder / "missing.sqlite");
  ASSERT_FALSE(copier.has_value());
  EXPECT_EQ(copier.error().code, "database_error");
  EXPECT_FALSE(std::filesystem::exists(folder / "missing.sqlite"));
}

}  // namespace
}  // namespace vorlane_search::index::detail
