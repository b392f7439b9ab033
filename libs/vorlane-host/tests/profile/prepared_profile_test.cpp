/*
 * Tests the step that readies a profile for use: it resolves the path, takes the transition and
 * host locks, and backs up and migrates an older catalog. The returned object owns both locks, so
 * its lifetime decides when another preparation can succeed, and several tests end it on purpose
 * before the next call. Failing cases also check what is left behind: an unchanged profile, free
 * locks and no temporary backup folder.
 */
#include "vorlane_host/profile/prepared_profile.hpp"

#include <gtest/gtest.h>

#include "profile_fixture.hpp"
#include "vorlane_host/profile/backup_verification.hpp"
#include "vorlane_host/profile/transition_name.hpp"
#include "vorlane_storage/catalog/schema.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_host::profile_upgrade {
namespace {

using profile_test::capabilities;
using profile_test::count_prefixed;
using profile_test::snapshot;
using profile_test::tree_difference;
namespace stdfs = std::filesystem;

TEST(PrepareProfileTest, CreatesAMissingProfileAndItsParents) {
  vorlane_testing::TestFolder folder;
  auto profile = folder / "a/b/profile";
  auto prepared = prepare_profile_upgrade(profile, capabilities(), {});
  ASSERT_TRUE(prepared) << prepared.error();
  // The expected path resolves links in the parent only and then appends the name, so the
  // comparison holds even if the temporary folder is itself reached through a link.
  EXPECT_EQ(prepared->path, stdfs::canonical(folder / "a/b") / "profile");
  EXPECT_TRUE(stdfs::is_directory(profile));
  // A profile created just now has nothing to back up.
  EXPECT_FALSE(prepared->backup);
  EXPECT_TRUE(prepared->host_lock.valid());
  EXPECT_TRUE(prepared->transition_lock.valid());
}

TEST(PrepareProfileTest, ResolvesARelativePathAgainstTheWorkingFolder) {
  vorlane_testing::TestFolder folder;
  auto previous = stdfs::current_path();
  stdfs::current_path(folder.path());
  // `nested` does not exist, so the path must be reduced by its text to `profile`; following it on
  // disk would fail.
  auto prepared = prepare_profile_upgrade("nested/../profile", capabilities(), {});
  // Restored before the first ASSERT, which could leave the test early and keep the whole process
  // in the temporary folder.
  stdfs::current_path(previous);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->path, stdfs::canonical(folder.path()) / "profile");
}

TEST(PrepareProfileTest, HoldsBothLocksUntilDropped) {
  vorlane_testing::TestFolder folder;
  auto profile = folder / "profile";
  auto first = prepare_profile_upgrade(profile, capabilities(), {});
  ASSERT_TRUE(first);
  // The second attempt comes from the same process, so the locks must exclude callers within a
  // process as well.
  auto second = prepare_profile_upgrade(profile, capabilities(), {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, "profile_in_use");
  EXPECT_EQ(second.error().message, "Профиль занят другой операцией");
  // Assigning an error destroys the prepared profile held in `first`, and its locks with it. The
  // same call then succeeds.
  first = std::unexpected(vorlane_model::error::AppError("dropped", ""));
  EXPECT_TRUE(prepare_profile_upgrade(profile, capabilities(), {}));
}

TEST(PrepareProfileTest, RefusesAProfileThatIsALinkAndFreesTheLock) {
  vorlane_testing::TestFolder folder;
  // The link leads to a real folder, so it is refused for being a link and not for a missing
  // target.
  stdfs::create_directories(folder / "real");
  stdfs::create_directory_symlink(folder / "real", folder / "profile");
  auto prepared = prepare_profile_upgrade(folder / "profile", capabilities(), {});
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().code, "profile_backup_invalid");
  EXPECT_TRUE(profile_lock::transition_lock(folder / "profile"));
}

TEST(PrepareProfileTest, PassesCurrentCatalogsAndRefusesNewerOnes) {
  vorlane_testing::TestFolder folder;
  auto profile = folder / "profile";
  profile_test::make_profile(profile);
  {
    // The block releases the locks of `current`; otherwise the next preparation would fail with
    // `profile_in_use` instead of the schema error.
    auto current = prepare_profile_upgrade(profile, capabilities(), {});
    ASSERT_TRUE(current) << current.error();
    EXPECT_FALSE(current->backup);
  }
  // The number must stay above the newest schema that `capabilities()` admits, or this catalog no
  // longer counts as newer.
  profile_test::set_catalog_version(profile, 3);
  auto before = snapshot(profile);
  auto newer = prepare_profile_upgrade(profile, capabilities(), {});
  ASSERT_FALSE(newer);
  EXPECT_EQ(newer.error().code, "unsupported_schema_version");
  EXPECT_EQ(newer.error().message, "Профиль требует более нового Core");
  EXPECT_EQ(tree_difference(before, snapshot(profile)), "");
  // The transition lock comes first and is then handed over to take the profile lock, so success
  // shows that the refusal freed both.
  auto transition = profile_lock::transition_lock(profile);
  ASSERT_TRUE(transition) << "both locks are free again";
  EXPECT_TRUE(profile_lock::profile_lock_with_transition(profile, std::move(*transition)));
}

// Every schema older than the current one that the storage layer can
// migrate: a full backup first, then the migration.
TEST(PrepareProfileTest, UpgradesEveryOlderSchemaAfterAFullBackup) {
  // The upper bound is exclusive, as a current catalog needs no migration. New versions join the
  // loop when the constant grows.
  for (std::uint32_t version = 1; version < vorlane_storage::catalog::kLibrarySchemaVersion;
       ++version) {
    vorlane_testing::TestFolder folder;
    auto profile = folder / "profile";
    profile_test::make_profile(profile);
    profile_test::make_older_catalog(profile, version);
    auto before = snapshot(profile);
    auto prepared = prepare_profile_upgrade(profile, capabilities(), {});
    ASSERT_TRUE(prepared) << version << prepared.error();
    ASSERT_TRUE(prepared->backup);
    const auto& [receipt, backup_folder] = *prepared->backup;
    EXPECT_EQ(backup_folder, prepared->path.parent_path() /
                                 (*profile_lock::transition_name(profile) + ".backups") /
                                 receipt.backup_id);
    // The receipt records the version before the migration, while the live catalog is checked for
    // the current one below.
    EXPECT_EQ(receipt.library_schema, version);
    EXPECT_EQ(read_profile_backup(backup_folder).value(), receipt);
    // The backup holds the profile as it was before the migration.
    auto copied = snapshot(backup_folder);
    EXPECT_TRUE(copied["packages/en-ru/v1/content.sqlite"] ==
                before["packages/en-ru/v1/content.sqlite"]);
    EXPECT_EQ(vorlane_storage::catalog::library_schema(profile).value(),
              vorlane_storage::catalog::kLibrarySchemaVersion);
  }
}

TEST(PrepareProfileTest, AFailedBackupOrMigrationLeavesTheCatalogAsItWas) {
  vorlane_testing::TestFolder folder;
  auto profile = folder / "profile";
  profile_test::make_profile(profile);
  profile_test::make_older_catalog(profile, 1);
  // Claims a single free byte, so the backup is refused for lack of space. The migration must not
  // start without it, hence version 1 afterwards.
  auto no_room =
      prepare_profile_upgrade(profile, capabilities(), {.available_space = 1, .backup_root = {}});
  ASSERT_FALSE(no_room);
  EXPECT_EQ(no_room.error().code, "backup_space_insufficient");
  EXPECT_EQ(vorlane_storage::catalog::library_schema(profile).value(), 1u);

  // A catalog the migration cannot change: the backup is kept, the catalog
  // stays at version 1, and the next preparation tries again.
  {
    // The trigger aborts any update of a row in `jobs`, which makes the migration fail after the
    // backup is done. The block closes the connection before the snapshot is taken.
    auto db = vorlane_storage::open_database(profile / "library.sqlite");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute_batch("CREATE TRIGGER refuse BEFORE UPDATE ON jobs "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                    .app());
  }
  // Taken after the trigger was added, so the comparison covers exactly what the failed migration
  // could have changed.
  auto before = snapshot(profile);
  auto failed = prepare_profile_upgrade(profile, capabilities(), {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "database_error");
  EXPECT_EQ(vorlane_storage::catalog::library_schema(profile).value(), 1u);
  EXPECT_EQ(tree_difference(before, snapshot(profile)), "");
  auto root = folder / (*profile_lock::transition_name(profile) + ".backups");
  EXPECT_EQ(count_prefixed(root, ".profile-backup-"), 0);
  // One entry accounts for both attempts: the first, refused for space, left nothing, and the
  // second kept its finished backup although the migration failed.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(root), stdfs::directory_iterator()), 1);
  EXPECT_TRUE(profile_lock::transition_lock(profile)) << "locks released";
}

}  // namespace
}  // namespace vorlane_host::profile_upgrade
