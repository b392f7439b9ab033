/*
 * Exercises the file helpers beneath profile backup on real files in a temporary folder: copying a
 * live SQLite database, copying, sizing and flushing a tree, hashing, exclusive writing and
 * reading the schema number. Each test builds its input, calls the helper and then inspects the
 * disk, because a correct return value alone would not show lost rows, changed modes or stray
 * files. Absent input counts as empty, while symbolic links are refused with
 * `profile_backup_invalid`.
 */
#include "vorlane_host/profile/durable_files.hpp"

#include <gtest/gtest.h>

#include "profile_fixture.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_host::profile_upgrade {
namespace {

using profile_test::read_file;
using profile_test::write_file;

TEST(DurableFilesTest, CopyDatabaseTakesCommittedLogPagesAndSkipsAbsentSources) {
  vorlane_testing::TestFolder folder;
  auto source = vorlane_storage::open_database(folder / "live.sqlite");
  ASSERT_TRUE(source);
  // Keep the rows in the write-ahead log: no checkpoint while the source is open.
  ASSERT_TRUE(source
                  ->execute_batch("PRAGMA wal_autocheckpoint=0; CREATE TABLE t(x);"
                                  "INSERT INTO t VALUES(1),(2),(3); PRAGMA user_version=9;")
                  .app());
  // Proves the setup: the rows are still in the log, so a copy of the main file alone would lose
  // them and fail the count below.
  ASSERT_GT(std::filesystem::file_size(folder / "live.sqlite-wal"), 0u);
  ASSERT_TRUE(copy_database(folder / "live.sqlite", folder / "copy.sqlite"));
  auto copy = vorlane_storage::open_database(folder / "copy.sqlite");
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy->query_int64("SELECT COUNT(*) FROM t"), 3);
  EXPECT_EQ(schema(folder / "copy.sqlite").value(), 9u);

  // An absent source is a success that creates nothing. The existence check matters because SQLite
  // by default creates a database it is asked to open.
  EXPECT_TRUE(copy_database(folder / "absent.sqlite", folder / "none.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(folder / "none.sqlite"));
  // The link leads to a good database, so the refusal can only come from the link itself.
  std::filesystem::create_symlink(folder / "live.sqlite", folder / "link.sqlite");
  auto linked = copy_database(folder / "link.sqlite", folder / "other.sqlite");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().code, "profile_backup_invalid");
}

TEST(DurableFilesTest, CopyTreeCopiesBytesAndModesAndRefusesLinks) {
  vorlane_testing::TestFolder folder;
  write_file(folder / "src/a/one.txt", "one");
  // 3 MiB plus 17 bytes is 3145745, not a multiple of any usual buffer size, so the copy must
  // handle a short last piece.
  write_file(folder / "src/two.bin", std::string(3 * 1024 * 1024 + 17, '\x02'));
  std::filesystem::permissions(folder / "src/a/one.txt", std::filesystem::perms(0640));
  ASSERT_TRUE(copy_tree(folder / "src", folder / "dst"));
  EXPECT_EQ(profile_test::tree_difference(profile_test::snapshot(folder / "src"),
                                          profile_test::snapshot(folder / "dst")),
            "");
  EXPECT_EQ(std::filesystem::status(folder / "dst/a/one.txt").permissions(),
            std::filesystem::perms(0640));
  EXPECT_EQ(tree_bytes(folder / "src").value(), 3u + 3 * 1024 * 1024 + 17);
  EXPECT_EQ(tree_bytes(folder / "missing").value(), 0u);

  // Added only after the good copy, and one level down, so the refusal has to come from the walk
  // and not from a look at the top folder.
  std::filesystem::create_symlink("/etc/passwd", folder / "src/a/link");
  auto sized = tree_bytes(folder / "src");
  ASSERT_FALSE(sized);
  EXPECT_EQ(sized.error().code, "profile_backup_invalid");
  // Both calls run before the loop body starts. `dst2` is a new target, so the existing `dst`
  // cannot be the cause of the error.
  for (auto outcome : {copy_tree(folder / "src", folder / "dst2"), sync_tree(folder / "src")}) {
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, "profile_backup_invalid");
  }
}

TEST(DurableFilesTest, HashWriteSyncedAndSchema) {
  vorlane_testing::TestFolder folder;
  write_file(folder / "abc", "abc");
  auto hash = hash_file(folder / "abc");
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->bytes, 3u);
  EXPECT_EQ(hash->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  ASSERT_TRUE(write_synced(folder / "new", "bytes"));
  EXPECT_EQ(read_file(folder / "new"), "bytes");
  // The second write must fail without truncating first: the old bytes are read back afterwards.
  auto again = write_synced(folder / "new", "other");
  ASSERT_FALSE(again);
  EXPECT_EQ(read_file(folder / "new"), "bytes");

  EXPECT_EQ(schema(folder / "missing.sqlite").value(), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing.sqlite"));
  // The temporary handle closes at the end of this statement. Version 0 therefore stands for both
  // a missing and a fresh database, while a file that is not a database is an error.
  ASSERT_TRUE(vorlane_storage::open_database(folder / "fresh.sqlite"));
  EXPECT_EQ(schema(folder / "fresh.sqlite").value(), 0u);
  EXPECT_EQ(schema(folder / "abc").error().code, "database_error");
}

}  // namespace
}  // namespace vorlane_host::profile_upgrade
