/*
 * Checks the backup of a whole profile: what is copied and listed, where it may be placed, and
 * what remains when it fails. Each test builds a profile in a temporary folder, calls
 * `backup_locked` and compares the result with the receipt, with snapshots of the file trees, or
 * with the contents of the backup root. Disk errors come from a fault file system installed for
 * one scope. A failed backup has to leave the root empty, and where the profile is compared, it
 * has to be unchanged.
 */
#include "vorlane_host/profile/backup.hpp"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>

#include "profile_fixture.hpp"
#include "vorlane_host/profile/backup_verification.hpp"
#include "vorlane_host/profile/durable_files.hpp"
#include "vorlane_host/profile/transition_name.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_host::profile_upgrade {
namespace {

using profile_test::capabilities;
using profile_test::count_prefixed;
using profile_test::make_profile;
using profile_test::snapshot;

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky: a
// folder's 040700 becomes 0700, so a stray bit shows up in the comparison.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Without a given root, backups go beside the profile and not into it, in a folder named after the
// profile's transition name.
std::filesystem::path default_root(const std::filesystem::path& profile) {
  return profile.parent_path() / (*profile_lock::transition_name(profile) + ".backups");
}

TEST(BackupTest, CopiesAndListsEveryFileAndLeavesTheProfileAsItWas) {
  vorlane_testing::TestFolder folder;
  auto profile = folder / "profile";
  make_profile(profile);
  auto before = snapshot(profile);
  ::umask(0);  // private folders stay private whatever the mask
  auto backup = backup_locked(profile, capabilities(), {});
  ::umask(022);
  ASSERT_TRUE(backup) << backup.error();
  EXPECT_EQ(profile_test::tree_difference(before, snapshot(profile)), "");
  EXPECT_EQ(backup->folder, default_root(profile) / backup->receipt.backup_id);
  EXPECT_EQ(mode_of(backup->folder), 0700u);
  EXPECT_EQ(mode_of(default_root(profile)), 0700u);
  // The copy is made under a temporary name with this prefix; none may remain after success.
  EXPECT_EQ(count_prefixed(default_root(profile), ".profile-backup-"), 0);

  const auto& receipt = backup->receipt;
  EXPECT_TRUE(vorlane_model::id::is_uuid_v4_text(receipt.backup_id));
  EXPECT_EQ(receipt.core_version, "1.4.0");
  EXPECT_EQ(receipt.library_schema, 2u);
  EXPECT_EQ(receipt.user_schema, 1u);
  ASSERT_EQ(receipt.packages.size(), 1u);
  EXPECT_EQ(receipt.packages[0], (ProfilePackageRef{"en-ru", "v1"}));
  // Two jobs share one build: two references, in reference order.
  ASSERT_EQ(receipt.modules.size(), 2u);
  EXPECT_EQ(receipt.modules[0].id.str(), "ru.brindlow.import.dsl");
  EXPECT_EQ(receipt.modules[1].id.str(), "ru.brindlow.import.mdx");

  // Every file but the receipt is listed, and hashes as listed.
  auto copied = snapshot(backup->folder);
  // The one extra file is `backup.json`, which cannot list its own hash.
  EXPECT_EQ(copied.size(), receipt.files.size() + 1);
  EXPECT_TRUE(copied.contains("backup.json"));
  EXPECT_TRUE(copied.contains("staging/.source-abc123/chosen.dsl"));
  // This database is left out of the copy, although unfinished staging files are kept.
  EXPECT_FALSE(copied.contains("search-assist.sqlite"));
  EXPECT_TRUE(copied["packages/en-ru/v1/content.sqlite"] ==
              before["packages/en-ru/v1/content.sqlite"]);
  EXPECT_EQ(read_profile_backup(backup->folder).value(), receipt);
  // Compares the text as well as the parsed value, so the file on disk has to be exactly what the
  // receipt writes out.
  EXPECT_EQ(profile_test::read_file(backup->folder / "backup.json"), receipt_text(receipt));
}

TEST(BackupTest, ProfileWithOnlyACatalogOrNothing) {
  vorlane_testing::TestFolder folder;
  auto profile = folder / "profile";
  std::filesystem::create_directories(profile);
  // A profile without files is still a valid backup: an empty list, and schema 0 for a database
  // that is not there.
  auto empty = backup_locked(profile, capabilities(), {});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->receipt.files.empty());
  EXPECT_EQ(empty->receipt.library_schema, 0u);

  // Opening creates the catalog, and the unnamed result is destroyed at once, so the database is
  // closed again before the backup reads it.
  ASSERT_TRUE(vorlane_storage::catalog::Catalog::open(profile));
  auto only_catalog = backup_locked(profile, capabilities(), {});
  ASSERT_TRUE(only_catalog) << only_catalog.error();
  // Exactly one file: SQLite's side files would show up here if they were copied as well.
  ASSERT_EQ(only_catalog->receipt.files.size(), 1u);
  EXPECT_EQ(only_catalog->receipt.files[0].relative_path.to_path().value(), "library.sqlite");
  EXPECT_TRUE(only_catalog->receipt.packages.empty());
  EXPECT_TRUE(only_catalog->receipt.modules.empty());
  EXPECT_EQ(only_catalog->receipt.user_schema, 0u);
  EXPECT_NE(only_catalog->receipt.backup_id, empty->receipt.backup_id);
}

TEST(BackupTest, FreeSpaceOnBothSidesOfTheNeed) {
  vorlane_testing::TestFolder folder;
  auto profile = folder / "profile";
  std::filesystem::create_directories(profile);
  // An empty profile needs exactly the spare 16 MiB.
  auto short_by_one =
      backup_locked(profile, capabilities(), BackupOptions{kBackupSpareBytes - 1, std::nullopt});
  // The limit is inclusive: 16777215 bytes are refused, while 16777216, the full 16 MiB, are
  // accepted below.
  ASSERT_FALSE(short_by_one);
  EXPECT_EQ(short_by_one.error().code, "backup_space_insufficient");
  EXPECT_EQ(short_by_one.error().message, "Недостаточно места для полного восстановления профиля");
  // An empty prefix matches any name, so zero means that the root holds nothing.
  EXPECT_EQ(count_prefixed(default_root(profile), ""), 0) << "refused before any folder";
  EXPECT_TRUE(
      backup_locked(profile, capabilities(), BackupOptions{kBackupSpareBytes, std::nullopt}));
}

TEST(BackupTest, RefusesLinksInCopiedTreesAndLeavesNoTemporaryFolder) {
  // Each of the two trees gets a fresh profile, otherwise the link of the first round would also
  // cause the second refusal.
  for (const char* where : {"packages/en-ru/v1/link", "staging/job-a/link"}) {
    vorlane_testing::TestFolder folder;
    auto profile = folder / "profile";
    make_profile(profile);
    std::filesystem::create_symlink("/etc/hostname", profile / where);
    auto backup = backup_locked(profile, capabilities(), {});
    ASSERT_FALSE(backup) << where;
    EXPECT_EQ(backup.error().code, "profile_backup_invalid");
    EXPECT_EQ(count_prefixed(default_root(profile), ""), 0) << where;
  }
}

TEST(BackupTest, RefusesARootInsideTheProfileAlsoThroughALink) {
  vorlane_testing::TestFolder folder;
  auto profile = folder / "profile";
  make_profile(profile);
  std::filesystem::create_directories(folder / "elsewhere");
  // Leads from outside back into the profile: `elsewhere/link/backups` is really
  // `profile/staging/backups`. Comparing the paths as text would miss it.
  std::filesystem::create_directory_symlink(profile / "staging", folder / "elsewhere/link");
  for (const auto& root : {profile, profile / "backups", folder / "elsewhere/link/backups"}) {
    auto backup = backup_locked(profile, capabilities(), BackupOptions{std::nullopt, root});
    ASSERT_FALSE(backup) << root;
    EXPECT_EQ(backup.error().code, "invalid_backup_location");
    EXPECT_EQ(backup.error().message, "Backup должен находиться вне профиля");
  }
  // The same outer folder is accepted when the path does not pass through the link, so it is the
  // real location that counts.
  auto outside = backup_locked(profile, capabilities(),
                               BackupOptions{std::nullopt, folder / "elsewhere/backups"});
  ASSERT_TRUE(outside) << outside.error();
}

TEST(BackupTest, ADiskThatFillsUpFailsCleanly) {
  vorlane_testing::TestFolder folder;
  auto profile = folder / "profile";
  make_profile(profile);
  auto before = snapshot(profile);
  // The room runs out at the first byte, soon after it, and well into the copying, so the cleanup
  // is tried at different depths.
  for (std::uint64_t room : {0u, 10u, 70000u}) {
    vorlane_testing::FaultFileSystem faults;
    // Installed after the profile was made, so building it used up none of the room. `faults` is
    // declared first and so outlives the scope that uses it.
    vorlane_model::fs::ScopedFileSystem installed(faults);
    faults.fail_writes_after(room);
    auto backup = backup_locked(profile, capabilities(), {});
    ASSERT_FALSE(backup) << room;
    EXPECT_EQ(backup.error().code, "disk_full") << room;
    EXPECT_EQ(profile_test::tree_difference(before, snapshot(profile)), "");
    EXPECT_EQ(count_prefixed(default_root(profile), ""), 0) << room;
  }
}

// The copies are made durable by one flush of their file system where that
// flush covers every file, else file by file; a failed flush fails the
// backup before its folder gets its name.
TEST(BackupTest, FlushesTheCopiesOnceOrFileByFileAndAFailedFlushLeavesNoBackup) {
  struct Case {
    const char* name;
    long file_system;
    bool fail_flush;
  };
  // The reported file system type picks the way of flushing: ext4 gets one flush for the lot, NFS
  // a flush for each file.
  const Case cases[] = {{"one flush", EXT4_SUPER_MAGIC, false},
                        {"file by file", NFS_SUPER_MAGIC, false},
                        {"failed flush", EXT4_SUPER_MAGIC, true}};
  for (const Case& c : cases) {
    vorlane_testing::TestFolder folder;
    auto profile = folder / "profile";
    make_profile(profile);
    vorlane_testing::FaultFileSystem faults;
    vorlane_model::fs::ScopedFileSystem installed(faults);
    faults.report_file_system_type(c.file_system);
    // Makes the first `syncfs` fail with an I/O error, after the copies have been written.
    if (c.fail_flush) faults.fail_call(1, EIO, vorlane_model::fs::FsCall::syncfs);
    auto backup = backup_locked(profile, capabilities(), {});
    // The counts are taken right after the backup, before the checks below touch files again.
    const auto fsyncs = faults.calls(vorlane_model::fs::FsCall::fsync);
    const auto syncfs = faults.calls(vorlane_model::fs::FsCall::syncfs);
    if (c.fail_flush) {
      ASSERT_FALSE(backup) << c.name;
      EXPECT_EQ(backup.error().code, "io_error");
      EXPECT_EQ(count_prefixed(default_root(profile), ""), 0) << c.name;
      continue;
    }
    ASSERT_TRUE(backup) << c.name << backup.error();
    EXPECT_EQ(read_profile_backup(backup->folder).value(), backup->receipt);
    const auto files = backup->receipt.files.size();
    if (c.file_system == EXT4_SUPER_MAGIC) {
      EXPECT_EQ(syncfs, 1u);
      // The receipt and the backup root; the databases flush inside SQLite.
      EXPECT_EQ(fsyncs, 2u);
    } else {
      EXPECT_EQ(syncfs, 0u);
      // More flushes than listed files: one for each would not yet cover the receipt, which the
      // list leaves out.
      EXPECT_GT(fsyncs, files);
    }
  }
}

}  // namespace
}  // namespace vorlane_host::profile_upgrade
