/*
 * Checks how SQLite result codes are sorted into damage, generic errors and the rest, first with
 * hand-made errors and then with one from a real failed prepare. A last test covers how bound
 * parameters are counted.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_storage::sqlite {
namespace {

TEST(SqliteErrorKindsTest, TellsDamageFromOtherFailures) {
  struct Case {
    int code;
    bool damaged;
    bool generic;
  };
  // SQLITE_CORRUPT_INDEX is an extended code with SQLITE_CORRUPT in its low byte, so it must count
  // as damage too. A full or busy database falls in neither group.
  const Case cases[] = {{SQLITE_CORRUPT, true, false},       {SQLITE_NOTADB, true, false},
                        {SQLITE_CORRUPT_INDEX, true, false}, {SQLITE_ERROR, false, true},
                        {SQLITE_FULL, false, false},         {SQLITE_BUSY, false, false}};
  for (const auto& c : cases) {
    const SqliteError error{c.code, {}};
    EXPECT_EQ(error.damaged(), c.damaged) << c.code;
    EXPECT_EQ(error.generic_error(), c.generic) << c.code;
  }
}

TEST(SqliteErrorKindsTest, AMissingTableIsAGenericError) {
  auto connection = Connection::open_in_memory();
  ASSERT_TRUE(connection);
  auto statement = connection->prepare("SELECT * FROM missing");
  ASSERT_FALSE(statement);
  EXPECT_TRUE(statement.error().generic_error());
}

TEST(SqliteErrorKindsTest, CountsParametersUpToTheHighestNumber) {
  auto connection = Connection::open_in_memory();
  ASSERT_TRUE(connection);
  // The count follows the highest index, so this gives 4 although two parameters appear.
  auto statement = connection->prepare("SELECT ?1, ?4");
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->parameter_count(), 4);
}

}  // namespace
}  // namespace vorlane_storage::sqlite
