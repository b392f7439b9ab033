/*
 * Opens the user database in a profile folder, stores settings and checks that they survive a
 * reopen. Opening a new profile creates the schema at version 1, while a database marked with
 * another version is refused and left as it was. Both tests then read user.sqlite directly to see
 * what is really on disk.
 */
#include "vorlane_storage/user_data/user_data.hpp"

#include <gtest/gtest.h>

#include "vorlane_testing/test_folder.hpp"
#include "vorlane_storage/database.hpp"

namespace vorlane_storage::user_data {
namespace {

using vorlane_testing::TestFolder;

TEST(UserDataTest, CreatesVersionOneAndStoresSettings) {
  TestFolder folder;
  // This folder does not exist yet, so open has to create it.
  auto profile = folder / "new-profile";
  {
    auto store = UserData::open(profile);
    ASSERT_TRUE(store) << store.error();
    // The outer result tells whether the read worked and the inner optional whether the key
    // exists; a missing key is no error.
    EXPECT_FALSE(store->setting("theme")->has_value());
    ASSERT_TRUE(store->set_setting("theme", "dark"));
    // Writing a key again replaces its value, so "light" is read back.
    ASSERT_TRUE(store->set_setting("theme", "light"));
    ASSERT_TRUE(store->set_setting("", ""));
    EXPECT_EQ(**store->setting("theme"), "light");
    EXPECT_EQ(**store->setting(""), "");
  }
  // The first store has left its scope, so the value must come from the file.
  auto reopened = UserData::open(profile);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(**reopened->setting("theme"), "light");
  auto db = open_database(profile / "user.sqlite");
  EXPECT_EQ(*db->query_int64("PRAGMA user_version"), 1);
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                             "('settings','history','favorites','notes')"),
            4);
}

TEST(UserDataTest, RefusesOtherSchemaVersionsUntouched) {
  // 2 lies above the supported version 1 and -1 below zero; both give the same error.
  for (int version : {2, -1}) {
    TestFolder folder;
    {
      auto db = open_database(folder / "user.sqlite");
      ASSERT_TRUE(db->execute_batch("PRAGMA user_version=" + std::to_string(version)).app());
    }
    auto store = UserData::open(folder.path());
    ASSERT_FALSE(store) << version;
    EXPECT_EQ(store.error().code, "unsupported_schema_version");
    EXPECT_EQ(store.error().message, "База создана более новой версией приложения");
    auto db = open_database(folder / "user.sqlite");
    EXPECT_EQ(*db->query_int64("PRAGMA user_version"), version);
    // No tables, indexes or other objects were created before the refusal.
    EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM sqlite_master"), 0);
  }
}

}  // namespace
}  // namespace vorlane_storage::user_data
