/*
 * Registers custom FTS5 auxiliary functions on in-memory databases and calls them from SQL. The
 * callback gets a row object through which it reads its arguments and the match statistics, and it
 * hands back either a result or an error through that same object.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vorlane_storage/sqlite/full_text_function.hpp"

namespace vorlane_storage::sqlite {
namespace {

// A function that reports what FTS5's ranking reads: the weighted count of
// the row's matches, the row's size and the table's totals.
TEST(FullTextFunctionTest, SeesTheMatchesSizesAndTotalsOfTheRow) {
  auto connection = Connection::open_in_memory();
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->execute_batch(
      "CREATE VIRTUAL TABLE t USING fts5(a,b);"
      "INSERT INTO t(rowid,a,b) VALUES(1,'cat cat dog','cat'),(2,'dog','bird bird bird');"));
  ASSERT_TRUE(create_full_text_function(*connection, "probe", [](FullTextRow& row) {
    auto count = row.instance_count();
    if (!count) return row.result_error(count.error());
    double weighted = 0;
    for (int i = 0; i < *count; ++i) {
      auto instance = row.instance(i);
      if (!instance) return row.result_error(instance.error());
      // The arguments after the table name are column weights: a match in column 0 takes 5.0 and
      // one in column 1 takes 1.0. A column without an argument counts as 1.0.
      weighted +=
          row.argument_count() > instance->column ? row.real_argument(instance->column) : 1.0;
    }
    // Column -1 asks for the sum over all columns: row 1 has three tokens in a and one in b.
    auto size = row.column_size(-1);
    auto rows = row.row_count();
    auto tokens = row.column_total_size(-1);
    if (!size || !rows || !tokens) return row.result(-1.0);
    // Powers of ten keep the four numbers apart in one double: 11, 4, 2 and 8 become 11004002008.
    row.result(weighted * 1e9 + *size * 1e6 + static_cast<double>(*rows) * 1e3 +
               static_cast<double>(*tokens));
  }));
  auto statement = connection->prepare("SELECT rowid,probe(t,5.0,1.0) FROM t WHERE t MATCH 'cat'");
  ASSERT_TRUE(statement);
  ASSERT_TRUE(*statement->step());
  EXPECT_EQ(statement->int64(0), 1);
  // 2 x 5.0 + 1 x 1.0 weighted, 4 tokens in the row, 2 rows, 8 tokens in all.
  EXPECT_DOUBLE_EQ(statement->real(1), 11e9 + 4e6 + 2e3 + 8);
  // Row 2 has no "cat", so the match ends after one row.
  EXPECT_FALSE(*statement->step());
}

TEST(FullTextFunctionTest, NeedsTheFullTextModule) {
  auto connection = Connection::open_in_memory();
  ASSERT_TRUE(connection);
  ASSERT_TRUE(create_full_text_function(*connection, "probe",
                                        [](FullTextRow& row) { row.result(std::int64_t{1}); }));
  // The name is registered, so prepare succeeds; the missing full-text row shows up as an error at
  // step.
  auto misuse = connection->prepare("SELECT probe(1)");
  ASSERT_TRUE(misuse);
  auto stepped = misuse->step();
  ASSERT_FALSE(stepped);
  EXPECT_EQ(stepped.error().to_app_error().code, "database_error");
}

}  // namespace
}  // namespace vorlane_storage::sqlite
