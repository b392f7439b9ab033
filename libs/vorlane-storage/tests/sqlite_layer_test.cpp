/*
 * Exercises the SQLite layer from identifiers and error mapping up to statements, transactions,
 * callbacks and backup. Failures start as SQLite-level errors and become application errors
 * through app(), and many tests check the code on both sides of that step. Tests of files and
 * backup use a temporary folder, while the others run on an in-memory database. Objects that act
 * until they leave scope, such as the transaction and the progress handler, sit in inner blocks so
 * their effect can be checked afterwards.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <string>

#include "vorlane_storage/database.hpp"
#include "vorlane_storage/identifier.hpp"
#include "vorlane_storage/sqlite/backup.hpp"
#include "vorlane_storage/sqlite/integers.hpp"
#include "vorlane_storage/sqlite/progress_handler.hpp"
#include "vorlane_storage/sqlite/scalar_function.hpp"
#include "vorlane_storage/sqlite/transaction.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_storage {
namespace {

using sqlite::Connection;
using sqlite::SqliteError;
using vorlane_testing::TestFolder;

TEST(IdentifierTest, AcceptsOnlyShortAsciiWords) {
  struct Case {
    std::string text;
    bool ok;
  };
  // The length limit is 128 inclusive. The last string is built with an explicit length, because a
  // plain literal would end at the zero byte and be accepted as "a".
  const Case cases[] = {
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"", false},
      {"Abc-12_z", true},
      {"a", true},
      {"1.0", false},
      {"a b", false},
      {"a/b", false},
      {"../x", false},
      {"слово", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    auto result = validate_identifier(c.text);
    EXPECT_EQ(result.has_value(), c.ok) << c.text;
    if (!result) {
      EXPECT_EQ(result.error().code, "invalid_identifier");
      EXPECT_EQ(result.error().message, "Некорректный идентификатор пакета");
    }
  }
}

TEST(DbErrorTest, FullDiskIsDiskFullEverythingElseDatabaseError) {
  struct Case {
    int code;
    const char* expected;
  };
  // SQLITE_IOERR_WRITE and SQLITE_CONSTRAINT_UNIQUE are extended codes, and they map to the
  // general error just like the primary ones.
  const Case cases[] = {
      {SQLITE_FULL, "disk_full"},         {SQLITE_IOERR_WRITE, "database_error"},
      {SQLITE_BUSY, "database_error"},    {SQLITE_CONSTRAINT_UNIQUE, "database_error"},
      {SQLITE_CORRUPT, "database_error"}, {SQLITE_NOTADB, "database_error"}};
  for (const auto& c : cases) {
    DbResult<int> failed = sqlite::sql_fail(c.code, "ignored detail");
    auto error = std::move(failed).app().error();
    EXPECT_EQ(error.code, c.expected) << c.code;
    EXPECT_EQ(error.message, "Не удалось выполнить операцию с локальной базой");
    // The detail text given to sql_fail does not travel into the application error, which has a
    // fixed message and null details.
    EXPECT_TRUE(error.details.is_null());
  }
}

TEST(DbErrorTest, DatabaseFullSurfacesAsDiskFull) {
  TestFolder folder;
  auto db = open_database(folder / "full.sqlite");
  ASSERT_TRUE(db) << db.error();
  // max_page_count holds for this connection, so the inserts have to go through it. With 4096-byte
  // pages the cap is 32768 bytes, which rows of 4000 random bytes pass well before the 64 attempts
  // below.
  ASSERT_TRUE(db->execute_batch("CREATE TABLE t(x); PRAGMA max_page_count=8;").app());
  auto insert = db->prepare("INSERT INTO t VALUES(randomblob(4000))");
  ASSERT_TRUE(insert);
  // Starts as a success so that the loop can begin; afterwards it holds the failure that ended it.
  vorlane_model::error::Result<void> last;
  for (int i = 0; i < 64 && last; ++i) {
    last = insert->run().app();
    insert->reset();
  }
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().code, "disk_full");
}

TEST(OpenDatabaseTest, SettingsAndRefusals) {
  TestFolder folder;
  auto db = open_database(folder / "a.sqlite");
  ASSERT_TRUE(db) << db.error();
  // SQLite keeps foreign key enforcement per connection, normally off, so opening has to turn it
  // on. A synchronous value of 2 means FULL.
  EXPECT_EQ(*db->query_int64("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*db->query_int64("PRAGMA synchronous"), 2);
  auto mode = db->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode && *mode->step());
  EXPECT_EQ(mode->text(0), "wal");

  struct Case {
    std::filesystem::path path;
  };
  // The parent folder is missing, the path is relative, the name is a URI that could mean an
  // in-memory database, or a zero byte would cut the path to /tmp/a in a C call.
  const Case refused[] = {{folder / "missing" / "a.sqlite"},
                          {"relative.sqlite"},
                          {"file:relative.sqlite?mode=memory"},
                          {std::string("/tmp/a\0b", 8)}};
  for (const auto& c : refused) {
    auto opened = open_database(c.path);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.error().code, "database_error");
    EXPECT_EQ(opened.error().message, kDatabaseMessage);
  }
  // The relative path must be refused before SQLite gets a chance to create the file in the
  // working directory.
  EXPECT_FALSE(std::filesystem::exists("relative.sqlite"));

  std::filesystem::path text = folder / "text.sqlite";
  {
    std::FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("this is not a database, not at all, not even close to one....", f);
    std::fclose(f);
  }
  // SQLite does not read the header on a bare open, so open_database has to touch the content
  // before it returns to report this file.
  auto not_db = open_database(text);
  ASSERT_FALSE(not_db);
  EXPECT_EQ(not_db.error().code, "database_error");
}

TEST(IntegerTest, UnsignedBoundaries) {
  // SQLite integers are signed 64-bit. kMax is 2^63-1, and kMax + 1 still fits the unsigned type
  // without wrapping, so it tests the range check itself.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(*to_sqlite_integer(kMax), std::numeric_limits<std::int64_t>::max());
  auto over = to_sqlite_integer(kMax + 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, "integer_out_of_range");
  EXPECT_EQ(over.error().message, "Число выходит за диапазон SQLite");

  auto db = Connection::open_in_memory();
  ASSERT_TRUE(db);
  auto row = db->prepare("SELECT -1, 0, 9223372036854775807");
  ASSERT_TRUE(row && *row->step());
  // A negative column has no unsigned value; reading it gives database_error, whereas a number too
  // large to store gives integer_out_of_range.
  auto negative = read_u64(*row, 0).app();
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().code, "database_error");
  EXPECT_EQ(*read_u64(*row, 1), 0u);
  EXPECT_EQ(*read_u64(*row, 2), kMax);
}

TEST(StatementTest, TypedBindAndGetRoundTrip) {
  auto db = Connection::open_in_memory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute_batch("CREATE TABLE t(a INTEGER, b REAL, c TEXT, d TEXT)"));
  auto insert = db->prepare("INSERT INTO t VALUES(?1,?2,?3,?4)");
  ASSERT_TRUE(insert);
  // Thirteen bytes with a zero in the middle: the comparison after the select fails if the binding
  // or the read stops at that zero.
  std::string borrowed("borrowed\0text", 13);
  ASSERT_TRUE(insert->bind(1, std::int64_t{-7}));
  ASSERT_TRUE(insert->bind(2, 1.5));
  ASSERT_TRUE(insert->bind_borrowed(3, borrowed));
  // An empty optional is stored as NULL and reads back as no value, not as an empty string.
  ASSERT_TRUE(insert->bind_optional(4, std::optional<std::string>{}));
  ASSERT_TRUE(insert->run());
  auto select = db->prepare("SELECT a,b,c,d FROM t");
  ASSERT_TRUE(select && *select->step());
  EXPECT_EQ(select->int64(0), -7);
  EXPECT_EQ(select->real(1), 1.5);
  EXPECT_EQ(select->text(2), borrowed);
  EXPECT_FALSE(select->optional_text(3).has_value());
  EXPECT_FALSE(*select->step());

  // SQLite's own prepare compiles the first statement and leaves the rest, so the second would be
  // lost silently if it were not refused.
  EXPECT_FALSE(db->prepare("SELECT 1; SELECT 2"));
  auto rows = db->prepare("SELECT 1");
  ASSERT_TRUE(rows);
  // run() is for statements that give no rows, and this one gives one.
  EXPECT_FALSE(rows->run());
  // Both are misuses the layer catches itself, reported as database errors.
  for (auto error : {db->prepare("SELECT 1; SELECT 2").error(), rows->run().error()}) {
    EXPECT_EQ(error.primary_code(), SQLITE_MISUSE);
    EXPECT_EQ(vorlane_model::error::AppError(error).code, "database_error");
  }
}

TEST(TransactionTest, RolledBackUnlessCommitted) {
  auto db = Connection::open_in_memory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute_batch("CREATE TABLE t(x UNIQUE)"));
  {
    // The block ends without a commit, so leaving it must roll the insert back and return the
    // connection to autocommit.
    auto tx = sqlite::Transaction::begin(*db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db->execute_batch("INSERT INTO t VALUES(1)"));
  }
  EXPECT_TRUE(db->autocommit());
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM t"), 0);

  // The first insert succeeds and the second breaks the UNIQUE rule. The error returned by the
  // callback makes in_transaction roll back both, so the count is 0 and not 1.
  auto failed = in_transaction(*db, [&]() -> vorlane_model::error::Result<void> {
    if (auto r = db->execute_batch("INSERT INTO t VALUES(2)").app(); !r) return r;
    return db->execute_batch("INSERT INTO t VALUES(2)").app();
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "database_error");
  EXPECT_TRUE(db->autocommit());
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM t"), 0);

  // A callback that returns success gets its work committed; the earlier rows are gone, so the
  // count is exactly 1.
  auto ok = in_transaction(*db, [&]() -> vorlane_model::error::Result<void> {
    return db->execute_batch("INSERT INTO t VALUES(3)").app();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM t"), 1);
}

TEST(ProgressHandlerTest, InterruptStopsLongStatement) {
  auto db = Connection::open_in_memory();
  ASSERT_TRUE(db);
  int calls = 0;
  {
    // SQLite calls the handler about once per 500 virtual machine instructions, and true
    // interrupts the statement. The first three calls give false and the fourth gives true.
    sqlite::ProgressHandler handler(*db, 500, [&] { return ++calls > 3; });
    auto counted = db->query_int64(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10000000) "
        "SELECT COUNT(*) FROM n");
    ASSERT_FALSE(counted);
    EXPECT_TRUE(counted.error().interrupted());
  }
  // The handler has left its scope. Counting 100000 rows takes far more than 500 instructions, so
  // a handler still installed would raise calls.
  int before = calls;
  EXPECT_EQ(*db->query_int64("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                             "WHERE i<100000) SELECT COUNT(*) FROM n"),
            100000);
  EXPECT_EQ(calls, before);
}

TEST(ScalarFunctionTest, RegisteredFunctionIsCalled) {
  auto db = Connection::open_in_memory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(sqlite::create_scalar_function(*db, "twice", 1, [](sqlite::FunctionCall& call) {
    // NULL is answered with NULL before the argument is read as text.
    if (call.is_null(0)) return call.result_null();
    call.result(std::string(call.text(0)) + std::string(call.text(0)));
  }));
  auto row = db->prepare("SELECT twice('ab'), twice(NULL)");
  ASSERT_TRUE(row && *row->step());
  EXPECT_EQ(row->text(0), "abab");
  EXPECT_TRUE(row->is_null(1));
}

TEST(BackupTest, CopiesWholeDatabase) {
  TestFolder folder;
  auto source = open_database(folder / "source.sqlite");
  ASSERT_TRUE(source);
  // 5000 rows of 100 bytes are about 500000 bytes, so the copy has to cover many pages.
  ASSERT_TRUE(source->execute_batch(
      "CREATE TABLE t(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
      "i<5000) INSERT INTO t SELECT randomblob(100) FROM n; PRAGMA user_version=7;"));
  auto target = open_database(folder / "copy.sqlite");
  ASSERT_TRUE(target);
  ASSERT_TRUE(sqlite::backup_database(*source, *target));
  EXPECT_EQ(*target->query_int64("SELECT COUNT(*) FROM t"), 5000);
  // user_version is kept in the database header, so it arrives with a page copy although no table
  // holds it.
  EXPECT_EQ(*target->query_int64("PRAGMA user_version"), 7);

  // The callback asks to stop at once, and the backup reports that as interrupted, not as a
  // success.
  auto stopped = sqlite::backup_database(*source, *target, [] { return true; });
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().interrupted());
}

}  // namespace
}  // namespace vorlane_storage
